// The cost of sound: a clip played from start to end through the exported
// interface with the sound off and on (alternating runs, processor time),
// and the cost of one lumo_player_audio_read of 1024 frames from a filled
// ring, with the allocations made by the reads.
//
//   lumo_bench_audio FILE [--runs N] [--rate HZ] [--ahead]
//
// With --ahead, only reads with decode-ahead (the sound at the clock,
// through the reader's drift resampler): "read1024_ahead_us MEDIAN MIN MAX
// short N" and their allocations.
// Prints "audio video_s V sound_s S seconds T fraction F" (the sound's extra
// processor time over the video's, for T seconds of sound) and
// "read1024_us MEDIAN MIN MAX". Preloaded with the allocation counter, it
// also reports the allocations of the reads.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "lumo.h"

namespace {

constexpr int kReadFrames = 1024;
constexpr int kChannels = 2;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int open_player(const char* path) {
  if (lumo_is_open()) lumo_close();
  if (lumo_open(1, 1, 1) != OK) return -1;
  const int source = lumo_source_open_from_uri(path, 0, 0, 0);
  if (source < 0) return -1;
  return lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, false, 0);
}

// Plays the whole clip at 60 ticks a second, reading the sound as a callback
// would; answers the processor time.
double play(const char* path, bool sound, int rate) {
  const int p = open_player(path);
  if (p < 0) return -1;
  if (sound && lumo_player_set_audio(p, true, rate, kChannels) != OK) return -1;
  std::vector<float> buffer(kReadFrames * kChannels);
  const double start = cpu_seconds();
  lumo_player_play(p);
  double owed = 0;  // frames the reader is due
  while (lumo_player_state(p) == PLAYER_PLAYING) {
    lumo_update(1.0 / 60);
    owed += double(rate) / 60;
    for (; sound && owed >= kReadFrames; owed -= kReadFrames)
      lumo_player_audio_read(p, buffer.data(), kReadFrames);
  }
  const double spent = cpu_seconds() - start;
  lumo_close();
  return spent;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Reads of 1024 frames with decode-ahead: the sound at the clock, through
// the reader's drift resampler, a millisecond apart so that the workers
// keep up.
int read_ahead(const char* path, int rate) {
  const int q = open_player(path);
  lumo_player_set_decode_ahead(q, 3);
  lumo_player_set_audio(q, true, rate, kChannels);
  lumo_player_set_loop(q, true);
  lumo_player_play(q);
  std::vector<float> buffer(kReadFrames * kChannels);
  std::vector<double> us;
  long short_reads = 0;
  lumo_bench::AllocWindow window;
  for (int i = 0; i < 1000; ++i) {
    lumo_update(double(kReadFrames) / rate);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    window.begin();
    const auto t0 = std::chrono::steady_clock::now();
    const int n = lumo_player_audio_read(q, buffer.data(), kReadFrames);
    const auto t1 = std::chrono::steady_clock::now();
    window.end();
    short_reads += n != kReadFrames;
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::printf("read1024_ahead_us %.3f %.3f %.3f short %ld\n", median(us),
              *std::min_element(us.begin(), us.end()),
              *std::max_element(us.begin(), us.end()), short_reads);
  window.report(stdout, long(us.size()));
  lumo_close();
  return 0;
}

int run(const char* path, int runs, int rate) {
  const int p = open_player(path);
  if (p < 0 || lumo_player_get_audio_channels(p) <= 0) {
    std::fprintf(stderr, "lumo_bench_audio: no sound in %s\n", path);
    return 1;
  }
  const double seconds = lumo_player_get_time_length(p);
  lumo_close();
  std::vector<double> video, with_sound;
  for (int i = 0; i < runs; ++i) {
    video.push_back(play(path, false, rate));
    with_sound.push_back(play(path, true, rate));
  }
  const double v = median(video), s = median(with_sound) - v;
  std::printf("audio video_s %.6f sound_s %.6f seconds %.3f fraction %.6f\n", v,
              s, seconds, v > 0 ? s / v : 0);

  // Reads of 1024 frames, each from a ring the ticks have filled.
  const int q = open_player(path);
  lumo_player_set_audio(q, true, rate, kChannels);
  lumo_player_set_loop(q, true);
  lumo_player_play(q);
  std::vector<float> buffer(kReadFrames * kChannels);
  std::vector<double> us;
  lumo_bench::AllocWindow window;
  for (int i = 0; i < 2000; ++i) {
    lumo_update(double(kReadFrames) / rate);
    if (i < 4) {  // the reader starts with a read's worth in hand
      lumo_player_audio_read(q, buffer.data(), kReadFrames);
      continue;
    }
    window.begin();
    const auto t0 = std::chrono::steady_clock::now();
    const int n = lumo_player_audio_read(q, buffer.data(), kReadFrames);
    const auto t1 = std::chrono::steady_clock::now();
    window.end();
    if (n != kReadFrames) {
      std::fprintf(stderr, "lumo_bench_audio: a read gave %d frames\n", n);
      return 1;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::printf("read1024_us %.3f %.3f %.3f\n", median(us),
              *std::min_element(us.begin(), us.end()),
              *std::max_element(us.begin(), us.end()));
  window.report(stdout, long(us.size()));
  lumo_close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: lumo_bench_audio FILE [--runs N] [--rate HZ] "
                 "[--ahead]\n");
    return 2;
  }
  int runs = 5, rate = 48000;
  bool ahead = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ahead") == 0) ahead = true;
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoi(argv[i + 1]);
  }
  if (ahead) return read_ahead(argv[1], rate);
  return run(argv[1], runs < 1 ? 1 : runs, rate);
}

/*
 * Loads the reference data the sound tests compare against, and drives a player to collect the
 * sound it hands out. The listing is parsed afresh on each lookup, so no state is kept between
 * calls. A test typically picks an entry, opens its file, switches sound on and starts play
 * itself, then drains the player and measures the result against the raw floats the entry names.
 */
#include "audio/audio_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "lumo.h"
#include "support/test_support.h"

namespace audio_oracle {

std::ostream& operator<<(std::ostream& out, const AudioEntry& e) {
  return out << e.file;
}

namespace {

std::vector<AudioEntry> read_all() {
  std::vector<AudioEntry> out;
  std::ifstream in(lumo_test::corpus_file("audio.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    AudioEntry e;
    fields >> e.file >> e.codec >> e.rate >> e.channels >> e.first_time >>
        e.oracle >> e.expect;
    // A missing or malformed field leaves the stream failed, so that line is dropped without a
    // test failure.
    if (fields) out.push_back(e);
  }
  return out;
}

}  // namespace

std::vector<AudioEntry> audio_entries(const std::string& expect) {
  std::vector<AudioEntry> out;
  for (const AudioEntry& e : read_all())
    if (e.expect == expect) out.push_back(e);
  return out;
}

AudioEntry audio_entry(const std::string& file) {
  for (const AudioEntry& e : read_all())
    if (e.file == file) return e;
  // Non-fatal: the caller goes on with a default entry, whose rate and channels are 0.
  ADD_FAILURE() << "no audio.txt line for " << file;
  return {};
}

std::vector<float> read_f32(const std::string& name) {
  const std::vector<uint8_t> bytes =
      lumo_test::read_file(lumo_test::corpus_file(name));
  // Whole floats only; up to three trailing bytes are ignored.
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

std::vector<float> tick_and_drain(int player, int channels, double dt,
                                  int ticks, int chunk) {
  std::vector<float> out;
  std::vector<float> buffer(static_cast<size_t>(chunk) *
                            static_cast<size_t>(channels));
  for (int t = 0; t < ticks; ++t) {
    lumo_update(dt);
    for (;;) {
      const int n = lumo_player_audio_read(player, buffer.data(), chunk);
      if (n < 0) {
        ADD_FAILURE() << "audio_read answered " << n;
        return out;
      }
      out.insert(out.end(), buffer.begin(),
                 buffer.begin() + static_cast<ptrdiff_t>(n) * channels);
      // A short read means the player is drained: 960 frames in chunks of 256 come as 256, 256,
      // 256 and 192.
      if (n < chunk) break;
    }
  }
  return out;
}

Difference difference(const float* a, const float* b, size_t samples) {
  Difference d;
  double signal = 0, noise = 0;
  for (size_t i = 0; i < samples; ++i) {
    const double e = double(a[i]) - double(b[i]);
    d.max_abs = std::max(d.max_abs, std::fabs(e));
    signal += double(b[i]) * double(b[i]);
    noise += e * e;
  }
  // `b` is the reference. Where it is 1 and `a` is 0.9 throughout, the ratio is 100, or 20 dB;
  // identical runs give infinity.
  d.snr_db = noise > 0 ? 10 * std::log10(signal / noise)
                       : std::numeric_limits<double>::infinity();
  return d;
}

int open_player(const std::string& file, bool loop) {
  const std::string path = lumo_test::corpus_file(file);
  const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  EXPECT_GE(source, 0) << file;
  const int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, loop, 0.0);
  EXPECT_GE(player, 0) << file;
  return player;
}

}  // namespace audio_oracle

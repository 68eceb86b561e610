// A soak of the three threads an engine runs against the plug-in: the script
// thread opens, plays, seeks and closes players on several files, the render
// thread uploads every renderer, and a device thread shuts the graphics
// device down and brings it back. Every upload must be one whole picture of
// the renderer's own file, and the heap must stay flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/md5.h"
#include "oracle/corpus_files.h"
#include "oracle/oracle.h"
#include "render_support.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' allocator statistics (ASan's quarantine keeps freed
// blocks resident, so RSS says nothing there). gcc ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define LUMO_SOAK_SANITIZER_HEAP 1
#else
#include <malloc.h>
#endif

namespace {

using lumo_host::Texture;

constexpr int kSources = 6;
constexpr int kPlayers = 6;
constexpr int kRenderers = 6;

// VP8 and VP9, odd and even sizes, three muxers.
const char* const kFiles[] = {"ff_vp8_321x241", "ff_vp9_65x49",
                              "mkvmuxer_vp8_112x80", "vpxenc_vp9_superframes"};
constexpr int kFileCount = int(sizeof(kFiles) / sizeof(kFiles[0]));

// Three textures that only ever show pictures of one file: after a renderer
// closes, its triple goes back to the file's pool, so whatever the render
// thread finds in it must be a picture of that file.
struct Triple {
  std::array<Texture*, 3> textures{};
  std::array<uint64_t, 3> seen{};  // update counts at the last check
  bool in_use = false;
};

struct File {
  std::string path;
  std::set<std::string> pictures;  // md5(Y||U||V) of every picture
  int frames = 0;
  std::array<int, 3> w{}, h{};
  std::vector<Triple> pool;
};

// What the script has told the render thread to draw: renderer slot to its
// file, player and triple. Changed only with `render_mutex` held, together
// with the library calls that open or close renderers, as an engine issues a
// plug-in event only for renderers its script has set up.
struct Drawn {
  int file = 0;
  int player = -1;
  Triple* triple = nullptr;
};

struct Faults {
  std::mutex mutex;
  std::vector<std::string> list;
  void add(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex);
    if (list.size() < 20) list.push_back(what);
  }
  size_t size() {
    std::lock_guard<std::mutex> guard(mutex);
    return list.size();
  }
};

double soak_seconds() {
  const char* value = std::getenv("LUMO_SOAK_SECONDS");
  const double s = value ? std::atof(value) : 20.0;
  return s > 0 ? s : 20.0;
}

uint32_t soak_seed() {
  const char* value = std::getenv("LUMO_SOAK_SEED");
  return value ? uint32_t(std::strtoul(value, nullptr, 10)) : 20261222u;
}

size_t heap_in_use() {
#ifdef LUMO_SOAK_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // blocks in the arenas and mapped ones
#endif
}

size_t rss_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0, resident = 0;
  const int n = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  return n == 2 ? size_t(resident) * 4096 : 0;
}

bool one_of(int value, std::initializer_list<int> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

class Soak {
 public:
  explicit Soak(lumo_host::FakeEngine& engine) : engine_(engine), rng_(seed_) {}

  void load_files() {
    for (const char* name : kFiles) {
      File f;
      f.path = lumo_test::corpus_file(std::string(name) + ".webm");
      for (const auto& frame : oracle::read_framemd5(
               lumo_test::corpus_file(std::string(name) + ".md5"))) {
        f.pictures.insert(frame.md5);
        ++f.frames;
      }
      ASSERT_GT(f.frames, 0) << name;
      files_.push_back(std::move(f));
    }
    // The buffer sizes come from a player; the pools are made up front so
    // that the engine's textures do not grow the heap during the soak.
    for (File& f : files_) {
      const int s = lumo_source_open_from_uri(f.path.c_str(), 0, 0, 0);
      ASSERT_GE(s, 0) << f.path;
      const int p =
          lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, 0);
      ASSERT_GE(p, 0) << f.path;
      for (int plane = 0; plane < 3; ++plane) {
        f.w[size_t(plane)] = lumo_player_get_buffer_width(p, plane);
        f.h[size_t(plane)] = lumo_player_get_buffer_height(p, plane);
      }
      ASSERT_EQ(lumo_player_close(p), OK);
      ASSERT_EQ(lumo_source_close(s), OK);
      f.pool.resize(kRenderers);
      for (Triple& t : f.pool) {
        for (size_t plane = 0; plane < 3; ++plane)
          t.textures[plane] = engine_.create_texture(f.w[plane], f.h[plane]);
      }
    }
  }

  // The script thread: runs until the deadline, with the heap measured in
  // the same arrangement after warm-up and at the end.
  void script(double seconds) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto warm = start + std::chrono::duration<double>(seconds / 5);
    const auto end = start + std::chrono::duration<double>(seconds);
    bool warmed = false;
    while (clock::now() < end) {
      if (!warmed && clock::now() >= warm) {
        measure(&heap_warm_, &rss_warm_);
        warmed = true;
      }
      {
        std::lock_guard<std::mutex> quiet(script_mutex_);
        step();
        ++ops_;
      }
      // An engine frame ends with the tick; let the render thread draw it.
      if (ticked_) std::this_thread::yield();
    }
    measure(&heap_end_, &rss_end_);
  }

  // The render thread: every drawn renderer once per round. Now and then
  // it holds the script still to compare the upload with the player.
  void render(const std::atomic<bool>& running) {
    for (long round = 0; running.load(); ++round) {
      ++rounds_;
      if (round % 64 == 63) {
        std::lock_guard<std::mutex> quiet(script_mutex_);
        std::lock_guard<std::mutex> guard(render_mutex_);
        for (const auto& [slot, d] : drawn_) check_quiet(slot, d);
      } else {
        std::lock_guard<std::mutex> guard(render_mutex_);
        for (const auto& [slot, d] : drawn_) draw(slot, d);
      }
      std::this_thread::yield();
    }
  }

  // The device thread: shutdown, then initialize, at random short pauses.
  void device(const std::atomic<bool>& running) {
    std::minstd_rand rng(seed_ + 1);
    while (running.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
      std::lock_guard<std::mutex> cycle(device_mutex_);
      engine_.send_device_event(kUnityGfxDeviceEventShutdown);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
      engine_.send_device_event(kUnityGfxDeviceEventInitialize);
      ++device_cycles_;
    }
  }

  // The library emptied (every record closed, the workers joined): what it
  // still holds then it holds for good. Only when no other thread runs.
  // glibc keeps a thread's freed small blocks in its cache, counted as in
  // use, until the thread ends: the freeing is done on a thread of its own.
  size_t emptied_heap() {
    std::thread([this] { reset_everything(); }).join();
    return heap_in_use();
  }

  void report() {
    std::printf(
        "soak: seed %u, %ld script ops (%ld ticks, %ld seeks, %ld opens, "
        "%ld closes), %ld render rounds, %ld uploads checked (%ld with the "
        "script held), %ld device cycles\n",
        seed_, ops_, ticks_, seeks_, opens_, closes_, rounds_.load(),
        checked_.load(), checked_quiet_.load(), device_cycles_.load());
    std::printf(
        "soak: heap %zu bytes after warm-up, %zu at the end; RSS %zu, %zu\n",
        heap_warm_, heap_end_, rss_warm_, rss_end_);
  }

  Faults faults;
  size_t heap_warm_ = 0, heap_end_ = 0, rss_warm_ = 0, rss_end_ = 0;
  std::atomic<long> checked_{0};

 private:
  struct PlayerRec {
    int handle;
    int file;
    int source;
  };
  struct SourceRec {
    int handle;
    int file;
  };

  int pick(int n) { return int(rng_() % uint32_t(n)); }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }

  void expect(int got, std::initializer_list<int> allowed, const char* what) {
    if (one_of(got, allowed)) return;
    faults.add(std::string(what) + " answered " + std::to_string(got));
  }

  void step() {
    const int r = pick(100);
    ticked_ = r < 45 || players_.empty();
    if (ticked_) {
      ++ticks_;
      expect(lumo_update(uniform(0, 0.05)), {OK}, "lumo_update");
      if (players_.empty() || sources_.empty()) open_some();
      return;
    }
    const PlayerRec& p = players_[size_t(pick(int(players_.size())))];
    const double length = lumo_player_get_time_length(p.handle);
    if (r < 55) {
      ++seeks_;
      expect(lumo_player_time(p.handle, uniform(-0.2, length + 0.3)), {OK},
             "lumo_player_time");
    } else if (r < 60) {
      ++seeks_;
      expect(lumo_player_normalize_time(p.handle, uniform(-0.1, 1.2)), {OK},
             "lumo_player_normalize_time");
    } else if (r < 66) {
      expect(lumo_player_play(p.handle), {OK, NOTE_ALREADY_PLAYING},
             "lumo_player_play");
    } else if (r < 69) {
      expect(lumo_player_pause(p.handle), {OK, NOTE_NOT_PLAYING},
             "lumo_player_pause");
    } else if (r < 71) {
      expect(lumo_player_stop(p.handle), {OK}, "lumo_player_stop");
    } else if (r < 74) {
      expect(lumo_player_set_loop(p.handle, pick(4) != 0), {OK},
             "lumo_player_set_loop");
    } else if (r < 76) {
      const int which = pick(3);
      expect(which == 0   ? lumo_player_pause_all()
             : which == 1 ? lumo_player_resume_all()
                          : lumo_player_stop_all(),
             {OK}, "lumo_player_*_all");
    } else if (r < 84) {
      open_renderer(p);
    } else if (r < 86) {
      close_renderer();
    } else if (r < 90) {
      open_player();
    } else if (r < 93) {
      close_player(size_t(pick(int(players_.size()))));
    } else if (r < 96) {
      open_source(pick(kFileCount));
    } else if (r < 99) {
      close_source();
    } else if (pick(2) == 0) {
      close_everything();
    } else {
      reset_everything();
    }
  }

  void open_some() {
    if (sources_.empty()) open_source(pick(kFileCount));
    if (players_.empty()) open_player();
  }

  void open_source(int file) {
    ++opens_;
    const int s =
        lumo_source_open_from_uri(files_[size_t(file)].path.c_str(), 0, 0, 0);
    expect(s >= 0 ? OK : s, {OK, ERR_SOURCE_TABLE_FULL}, "source open");
    if (s >= 0) sources_.push_back({s, file});
  }

  void close_source() {
    if (sources_.empty()) return;
    ++closes_;
    const size_t i = size_t(pick(int(sources_.size())));
    const bool used = std::any_of(
        players_.begin(), players_.end(),
        [&](const PlayerRec& p) { return p.source == sources_[i].handle; });
    const int got = lumo_source_close(sources_[i].handle);
    if (used) {
      expect(got, {ERR_SOURCE_REFUSED}, "close of a source in use");
    } else {
      expect(got, {OK}, "source close");
      sources_.erase(sources_.begin() + long(i));
    }
  }

  void open_player() {
    if (sources_.empty()) return;
    ++opens_;
    const SourceRec& s = sources_[size_t(pick(int(sources_.size())))];
    const int h =
        lumo_player_open_advanced(s.handle, BACKEND_SOFTWARE, pick(2) == 0,
                                  pick(2) == 0, uniform(-0.1, 1.0));
    expect(h >= 0 ? OK : h, {OK, ERR_PLAYER_TABLE_FULL}, "player open");
    if (h < 0) return;
    // A third decode ahead on the workers, some with libvpx's threads and
    // fast seeking too, half of them with asynchronous seeks (whose render
    // events take no lock).
    if (pick(3) == 0) {
      expect(lumo_player_set_decode_threads(h, 1 + pick(3)), {OK},
             "lumo_player_set_decode_threads");
      expect(lumo_player_set_fast_seek(h, pick(2) == 0), {OK},
             "lumo_player_set_fast_seek");
      expect(lumo_player_set_decode_ahead(h, 1 + pick(8)), {OK},
             "lumo_player_set_decode_ahead");
      expect(lumo_player_set_async_seek(h, pick(2) == 0), {OK},
             "lumo_player_set_async_seek");
    }
    players_.push_back({h, s.file, s.handle});
    // Most scripts show what they play.
    if (pick(4) != 0) open_renderer(players_.back());
  }

  void close_player(size_t i) {
    ++closes_;
    std::lock_guard<std::mutex> guard(render_mutex_);
    const int h = players_[i].handle;
    expect(lumo_player_close(h), {OK}, "player close");
    // Its renderers went with it.
    for (auto it = drawn_.begin(); it != drawn_.end();) {
      if (it->second.player == h) {
        it->second.triple->in_use = false;
        it = drawn_.erase(it);
      } else {
        ++it;
      }
    }
    players_.erase(players_.begin() + long(i));
  }

  void open_renderer(const PlayerRec& p) {
    File& f = files_[size_t(p.file)];
    auto free = std::find_if(f.pool.begin(), f.pool.end(),
                             [](const Triple& t) { return !t.in_use; });
    if (free == f.pool.end()) return;
    ++opens_;
    std::lock_guard<std::mutex> guard(render_mutex_);
    const int r = lumo_renderer_open_advanced(p.handle, 0, BACKEND_D3D11, 0);
    // The device thread may have the device down right now.
    expect(r >= 0 ? OK : r,
           {OK, ERR_RENDERER_TABLE_FULL, ERR_BACKEND_NOT_MOUNTED},
           "renderer open");
    if (r < 0) return;
    if (drawn_.count(r) != 0) faults.add("renderer slot handed out twice");
    for (int plane = 0; plane < 3; ++plane) {
      LumoRendererUnity_SetUnityTexture(r, plane, free->textures[size_t(plane)],
                                        f.w[size_t(plane)], f.h[size_t(plane)]);
    }
    free->in_use = true;
    drawn_[r] = Drawn{p.file, p.handle, &*free};
  }

  void close_renderer() {
    std::lock_guard<std::mutex> guard(render_mutex_);
    if (drawn_.empty()) return;
    ++closes_;
    auto it = drawn_.begin();
    std::advance(it, pick(int(drawn_.size())));
    expect(lumo_renderer_close(it->first), {OK}, "renderer close");
    it->second.triple->in_use = false;
    drawn_.erase(it);
  }

  void close_everything() {
    ++closes_;
    {
      std::lock_guard<std::mutex> guard(render_mutex_);
      expect(lumo_player_close_all(), {OK}, "lumo_player_close_all");
      for (auto& [slot, d] : drawn_) d.triple->in_use = false;
      drawn_.clear();
      players_.clear();
    }
    for (const SourceRec& s : sources_)
      expect(lumo_source_close(s.handle), {OK}, "source close after all");
    sources_.clear();
  }

  // Everything at once, the workers' threads too, while they decode.
  void reset_everything() {
    ++closes_;
    std::lock_guard<std::mutex> guard(render_mutex_);
    expect(lumo_reset(kSources, kPlayers, kRenderers), {OK}, "lumo_reset");
    for (auto& [slot, d] : drawn_) d.triple->in_use = false;
    drawn_.clear();
    players_.clear();
    sources_.clear();
  }

  // The same arrangement at both measurements: one source, one stopped
  // player seeked to its middle and one renderer per file.
  void measure(size_t* heap, size_t* rss) {
    std::lock_guard<std::mutex> quiet(script_mutex_);
    // With the device up between its cycles: a renderer opened while it is
    // down fails, and one renderer fewer reads as the heap moving.
    std::lock_guard<std::mutex> cycle(device_mutex_);
    close_everything();
    for (int file = 0; file < kFileCount; ++file) {
      open_source(file);
      if (sources_.empty()) continue;
      const SourceRec s = sources_.back();
      const int h = lumo_player_open_advanced(s.handle, BACKEND_SOFTWARE, false,
                                              false, 0);
      expect(h >= 0 ? OK : h, {OK}, "player open for the measure");
      if (h < 0) continue;
      players_.push_back({h, file, s.handle});
      expect(lumo_player_time(h, lumo_player_get_time_length(h) / 2), {OK},
             "seek for the measure");
      open_renderer(players_.back());
    }
    // The render thread holds nothing of its own between rounds.
    std::lock_guard<std::mutex> guard(render_mutex_);
    if (drawn_.size() != players_.size())
      faults.add("a renderer of the measure did not open");
    *heap = heap_in_use();
    *rss = rss_bytes();
  }

  // One render event and what it left in the triple. Only this thread makes
  // the library upload, so the counts move by one for all three planes or
  // not at all.
  bool draw(int slot, const Drawn& d) {
    render_test::render(slot);
    // The script closes renderers only with their player or by themselves.
    const int frame = lumo_renderer_get_frame(slot);
    if (frame < -1) {
      faults.add("renderer " + std::to_string(slot) + " answered " +
                 std::to_string(frame) + " for its player's frame");
    }
    Triple& t = *d.triple;
    std::array<uint64_t, 3> now{};
    for (size_t plane = 0; plane < 3; ++plane)
      now[plane] = engine_.update_count(t.textures[plane]);
    if (now == t.seen) return false;
    const bool together = now[0] == t.seen[0] + 1 && now[1] == t.seen[1] + 1 &&
                          now[2] == t.seen[2] + 1;
    t.seen = now;
    if (!together) {
      faults.add("planes of renderer " + std::to_string(slot) +
                 " uploaded unevenly");
      return false;
    }
    ++checked_;
    const std::string md5 = triple_md5(t);
    if (files_[size_t(d.file)].pictures.count(md5) == 0) {
      faults.add("renderer " + std::to_string(slot) + " shows " + md5 +
                 ", no picture of " + files_[size_t(d.file)].path);
    }
    const int uploaded = lumo_renderer_get_uploaded_frame(slot);
    if (uploaded < 0) {
      faults.add("uploaded_frame " + std::to_string(uploaded) +
                 " after an upload");
    }
    return true;
  }

  // With the script held nothing moves the player: an upload must be its
  // planes as they are, numbered with its frame number.
  void check_quiet(int slot, const Drawn& d) {
    const int frame = lumo_renderer_get_frame(slot);
    if (!draw(slot, d)) return;
    ++checked_quiet_;
    const int uploaded = lumo_renderer_get_uploaded_frame(slot);
    if (uploaded != frame) {
      faults.add("uploaded_frame " + std::to_string(uploaded) +
                 " but frame_number " + std::to_string(frame));
    }
    if (frame > lumo_renderer_get_frame(slot)) {
      faults.add("frame_number moved while the script was held");
    }
    if (triple_md5(*d.triple) != oracle::picture(d.player).md5)
      faults.add("upload differs from the player's planes");
  }

  std::string triple_md5(const Triple& t) {
    lumo_host::Md5 md5;
    for (const Texture* texture : t.textures) {
      const std::vector<uint8_t> texels = engine_.texels(texture);
      md5.update(texels.data(), texels.size());
    }
    return md5.hex();
  }

  lumo_host::FakeEngine& engine_;
  const uint32_t seed_ = soak_seed();
  std::mt19937 rng_;
  std::vector<File> files_;
  std::vector<SourceRec> sources_;
  std::vector<PlayerRec> players_;
  std::mutex script_mutex_;  // held by the script thread for each step
  std::mutex render_mutex_;  // guards drawn_ (and the triples' in_use)
  std::mutex device_mutex_;  // held by the device thread for each cycle
  std::map<int, Drawn> drawn_;
  bool ticked_ = false;
  long ops_ = 0, ticks_ = 0, seeks_ = 0, opens_ = 0, closes_ = 0;
  std::atomic<long> checked_quiet_{0};
  std::atomic<long> device_cycles_{0};
  std::atomic<long> rounds_{0};
};

TEST(Soak, ScriptRenderAndDeviceThreads) {
#ifndef LUMO_SOAK_SANITIZER_HEAP
  // Each arena glibc makes for a thread keeps its header, counted as in use:
  // one arena for all, so that the heap counts only what was allocated.
  mallopt(M_ARENA_MAX, 1);
#endif
  lumo_host::EngineOptions options;
  options.record_uploads = false;  // the soak would pile them up
  render_test::LoadedEngine engine(options);
  lumo_test::OpenContext context(kSources, kPlayers, kRenderers);
  Soak soak(*engine);
  soak.load_files();
  if (HasFatalFailure()) return;
  const size_t heap_before = soak.emptied_heap();

  std::atomic<bool> running{true};
  std::thread render_thread([&] { soak.render(running); });
  std::thread device_thread([&] { soak.device(running); });
  // The script's thread of its own too, for the heap's sake (above).
  std::thread([&] { soak.script(soak_seconds()); }).join();
  running = false;
  render_thread.join();
  device_thread.join();
  soak.report();
  const size_t heap_after = soak.emptied_heap();
  std::printf("soak: heap %zu bytes emptied before, %zu after\n", heap_before,
              heap_after);

  for (const std::string& f : soak.faults.list) ADD_FAILURE() << f;
  EXPECT_GT(soak.checked_.load(), 0);
  // Whatever the soak did, emptying the library gives back all it took,
  // give or take the allocator's and the runtime's own small bookkeeping.
  // (The arrangement's heap, with players open, is only reported: what the
  // library keeps for good shows here, where nothing is open.)
  EXPECT_LE(heap_after, heap_before + 64 * 1024);
#if !defined(LUMO_SOAK_SANITIZER_HEAP) && !defined(LUMO_TEST_EMULATED)
  // Under an emulator (qemu-user) the resident pages are the emulator's, its
  // growing cache of translated code among them: the heap above says it all.
  // Resident pages also hold the allocator's free lists and fragments, which
  // three threads' arenas can grow by a few MiB over a long run; a leak of
  // anything per open or per picture would be far more.
  EXPECT_LE(soak.rss_end_, soak.rss_warm_ + 16 * 1024 * 1024);
#endif
}

}  // namespace

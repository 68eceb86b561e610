// The library as it ships (liblumo2.so with the C++ run-time inside and its
// glibc symbols bound to old versions), loaded at run time as the engine
// loads a plug-in, on the engine-upload path: every corpus picture copied out
// with lumo_player_copy_plane and compared with ffmpeg's, half the files on
// the library's worker threads; and allocations failing inside it, so that
// the exceptions it throws and catches internally go through the unwinder it
// carries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/md5.h"
#include "lumo.h"
#include "oracle/corpus_files.h"

// ---- an allocator that fails on request --------------------------------
// The host's malloc family takes the place of glibc's for the whole process,
// the loaded library included (its operator new calls malloc).
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {

// Allocations left before the one that fails; negative: none fails.
std::atomic<long> g_countdown{-1};
std::atomic<long> g_failed{0};

bool fail_now() {
  if (g_countdown.load(std::memory_order_relaxed) < 0) return false;
  if (g_countdown.fetch_sub(1, std::memory_order_relaxed) != 0) return false;
  g_failed.fetch_add(1, std::memory_order_relaxed);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" void* malloc(size_t size) {
  return fail_now() ? nullptr : __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  return fail_now() ? nullptr : __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  return fail_now() ? nullptr : __libc_realloc(block, size);
}

namespace {

// clang-format off
#define SHIPPED_FUNCTIONS(X) \
  X(lumo_open) X(lumo_close) X(lumo_update) \
  X(lumo_source_open_from_uri) X(lumo_source_close) \
  X(lumo_player_open_advanced) X(lumo_player_close) X(lumo_player_time) \
  X(lumo_player_get_buffer_width) X(lumo_player_get_buffer_height) \
  X(lumo_player_copy_plane) X(lumo_player_set_decode_ahead) \
  X(lumo_player_set_decode_threads) X(lumo_player_set_audio) \
  X(lumo_player_audio_read)
// clang-format on

struct Library {
  void* module = nullptr;
  std::string missing;
#define SHIPPED_DECLARE(name) decltype(&::name) name = nullptr;
  SHIPPED_FUNCTIONS(SHIPPED_DECLARE)
#undef SHIPPED_DECLARE
};

const Library& lumo() {
  static const Library api = [] {
    Library l;
    const char* path = std::getenv("LUMO_LIBRARY");
    l.module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!l.module) {
      l.missing = std::string(" (") + (path ? dlerror() : "not set") + ")";
      return l;
    }
#define SHIPPED_FIND(name)                                             \
  l.name = reinterpret_cast<decltype(l.name)>(dlsym(l.module, #name)); \
  if (!l.name) l.missing += " " #name;
    SHIPPED_FUNCTIONS(SHIPPED_FIND)
#undef SHIPPED_FIND
    return l;
  }();
  return api;
}

std::string corpus_dir() {
  const char* dir = std::getenv("LUMO_CORPUS_DIR");
  return std::string(dir ? dir : "") + "/";
}

class ShippedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lumo().module, nullptr) << "LUMO_LIBRARY" << lumo().missing;
    ASSERT_EQ(lumo().missing, "") << "not exported:" << lumo().missing;
    ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  }
  void TearDown() override {
    g_countdown = -1;
    lumo().lumo_close();
  }

  int open_player(const std::string& file, bool autoplay) {
    const std::string path = corpus_dir() + file;
    source_ = lumo().lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    EXPECT_GE(source_, 0) << path;
    const int player = lumo().lumo_player_open_advanced(
        source_, BACKEND_SOFTWARE, autoplay, false, 0.0);
    EXPECT_GE(player, 0) << path;
    return player;
  }

  void close_player(int player) {
    EXPECT_EQ(lumo().lumo_player_close(player), OK);
    EXPECT_EQ(lumo().lumo_source_close(source_), OK);
  }

  int source_ = -1;
};

// The three planes of the picture shown, copied out tight, as one MD5.
std::string copied_md5(int player, size_t* size) {
  lumo_host::Md5 md5;
  *size = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = lumo().lumo_player_get_buffer_width(player, plane);
    const int h = lumo().lumo_player_get_buffer_height(player, plane);
    std::vector<uint8_t> texels(size_t(w) * size_t(h));
    if (lumo().lumo_player_copy_plane(player, plane, texels.data(), w,
                                      int(texels.size())) < 0) {
      return "copy_plane failed";
    }
    md5.update(texels.data(), texels.size());
    *size += texels.size();
  }
  return md5.hex();
}

TEST_F(ShippedLibrary, EveryCorpusPictureIsFfmpegs) {
  std::vector<oracle::CorpusEntry> files;
  for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
    if (e.i420 && e.expect == "play") files.push_back(e);
  }
  ASSERT_FALSE(files.empty()) << "no playable file in " << corpus_dir();
  for (size_t f = 0; f < files.size(); ++f) {
    const oracle::CorpusEntry& file = files[f];
    SCOPED_TRACE(file.file);
    const std::vector<oracle::OracleFrame> sums =
        oracle::read_framemd5(corpus_dir() + file.oracle);
    ASSERT_FALSE(sums.empty()) << file.oracle;
    const int player = open_player(file.file, false);
    ASSERT_GE(player, 0);
    // Every other file through the worker pool and libvpx's threads.
    const bool threaded = f % 2 == 1;
    if (threaded) {
      ASSERT_EQ(lumo().lumo_player_set_decode_ahead(player, 3), OK);
      ASSERT_EQ(lumo().lumo_player_set_decode_threads(player, 2), OK);
    }
    for (size_t i = 0; i < sums.size(); ++i) {
      ASSERT_EQ(lumo().lumo_player_time(player, sums[i].time), OK);
      size_t size = 0;
      const std::string md5 = copied_md5(player, &size);
      EXPECT_EQ(size, sums[i].size) << "picture " << i;
      ASSERT_EQ(md5, sums[i].md5)
          << "picture " << i << (threaded ? ", threaded" : "");
    }
    close_player(player);
  }
}

// Switching the sound on makes the decoder, the resampler and the ring, each
// an allocation that may fail; each failure is a bad_alloc thrown inside the
// library and caught at its interface. Without an unwinder that finds the
// library's frames on this glibc, the first one would end the process.
TEST_F(ShippedLibrary, AllocationsFailingInsideItAreCaughtThere) {
  for (const char* file : {"a_opus_51_48k.webm", "a_vorbis_51_48k.webm"}) {
    SCOPED_TRACE(file);
    const int player = open_player(file, true);
    ASSERT_GE(player, 0);
    long refused = 0;
    for (long k = 0;; ++k) {
      ASSERT_LT(k, 100000) << "switching the sound on never succeeded";
      g_failed = 0;
      g_countdown = k;
      const int result = lumo().lumo_player_set_audio(player, true, 44100, 2);
      g_countdown = -1;
      if (g_failed == 0) {
        ASSERT_EQ(result, OK) << "no allocation failed";
        break;
      }
      EXPECT_TRUE(result == OK || result == ERR_PLAYER_HANDLE ||
                  result == ERR_PLAYER_NO_AUDIO)
          << "allocation " << k << ": " << result;
      if (result != OK) ++refused;
      ASSERT_EQ(lumo().lumo_player_set_audio(player, false, 0, 0), OK);
    }
    EXPECT_GT(refused, 0) << "no failure reached the interface";
    // And the sound is there after all of it.
    float frames[2 * 256] = {};
    for (int tick = 0; tick < 20; ++tick) lumo().lumo_update(0.02);
    EXPECT_GT(lumo().lumo_player_audio_read(player, frames, 256), 0);
    close_player(player);
  }
}

}  // namespace

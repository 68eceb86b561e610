// libvpx's NEON code is what decodes on 64-bit ARM: a few of its NEON
// functions (prediction, inverse transforms, loop filters of VP8 and VP9)
// are wrapped at link time (-Wl,--wrap) and counted while the player decodes
// corpus files, and the pictures are still ffmpeg's. A libvpx without these
// functions does not link; one that picks other code at run time counts 0.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumo.h"
#include "oracle/oracle.h"

namespace {

// The calls of each wrapped function, by its place in kWrapped.
const char* const kWrapped[] = {
    "vp8_sixtap_predict16x16_neon",      "vp8_loop_filter_mbh_neon",
    "vp8_dequant_idct_add_y_block_neon", "vpx_convolve8_neon",
    "vpx_idct4x4_16_add_neon",           "vpx_lpf_horizontal_4_neon"};
std::atomic<long> g_calls[std::size(kWrapped)];

}  // namespace

// Each wrapper counts, then calls the real function with the same arguments.
#define LUMO_COUNTED(index, name, params, args)             \
  extern "C" void __real_##name params;                     \
  extern "C" void __wrap_##name params {                    \
    static_assert(index < std::size(kWrapped));             \
    g_calls[index].fetch_add(1, std::memory_order_relaxed); \
    __real_##name args;                                     \
  }

LUMO_COUNTED(0, vp8_sixtap_predict16x16_neon,
             (uint8_t * src, int src_stride, int x, int y, uint8_t* dst,
              int dst_stride),
             (src, src_stride, x, y, dst, dst_stride))
LUMO_COUNTED(1, vp8_loop_filter_mbh_neon,
             (uint8_t * y, uint8_t* u, uint8_t* v, int stride, int uv_stride,
              const void* info),
             (y, u, v, stride, uv_stride, info))
LUMO_COUNTED(2, vp8_dequant_idct_add_y_block_neon,
             (int16_t * q, int16_t* dq, uint8_t* dst, int stride, char* eobs),
             (q, dq, dst, stride, eobs))
LUMO_COUNTED(3, vpx_convolve8_neon,
             (const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
              ptrdiff_t dst_stride, const void* filter, int x0_q4,
              int x_step_q4, int y0_q4, int y_step_q4, int w, int h),
             (src, src_stride, dst, dst_stride, filter, x0_q4, x_step_q4, y0_q4,
              y_step_q4, w, h))
LUMO_COUNTED(4, vpx_idct4x4_16_add_neon,
             (const int16_t* input, uint8_t* dest, int stride),
             (input, dest, stride))
LUMO_COUNTED(5, vpx_lpf_horizontal_4_neon,
             (uint8_t * s, int pitch, const uint8_t* blimit,
              const uint8_t* limit, const uint8_t* thresh),
             (s, pitch, blimit, limit, thresh))

namespace {

// Which of kWrapped each codec's decoding must call.
void expect_called(size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    EXPECT_GT(g_calls[i].load(), 0) << kWrapped[i] << " never called";
  }
}

// Plays every playable I420 corpus file of `codec` to its end, each picture
// against ffmpeg's.
void play_codec(const std::string& codec) {
  ASSERT_EQ(lumo_open(4, 4, 4), OK);
  int files = 0;
  for (const oracle::CorpusEntry& e : oracle::entries({"play"})) {
    if (e.codec != codec || !e.i420) continue;
    SCOPED_TRACE(e.file);
    const std::vector<oracle::OracleFrame> sums = oracle::oracle_frames(e);
    int source = -1;
    const int player = oracle::open_player(e.file, &source);
    ASSERT_GE(player, 0);
    for (size_t i = 0; i < sums.size(); ++i) {
      ASSERT_EQ(lumo_player_time(player, sums[i].time), OK);
      ASSERT_EQ(oracle::picture(player).md5, sums[i].md5) << "picture " << i;
    }
    EXPECT_EQ(lumo_player_close(player), OK);
    EXPECT_EQ(lumo_source_close(source), OK);
    ++files;
  }
  EXPECT_GT(files, 0) << "no " << codec << " file in the corpus";
  lumo_close();
}

TEST(NeonDispatch, Vp8DecodesWithLibvpxNeonFunctions) {
  ASSERT_NO_FATAL_FAILURE(play_codec("vp8"));
  expect_called(0, 3);
}

TEST(NeonDispatch, Vp9DecodesWithLibvpxNeonFunctions) {
  ASSERT_NO_FATAL_FAILURE(play_codec("vp9"));
  expect_called(3, 6);
}

}  // namespace

#include "audio/resampler.h"

#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdint>
#include <new>

namespace lumo::audio {

Resampler::~Resampler() {
  if (state) speex_resampler_destroy(state);
}

bool Resampler::init(int channel_count, int from_rate, int to_rate,
                     int quality) {
  int error = 0;
  state =
      speex_resampler_init(static_cast<spx_uint32_t>(channel_count),
                           static_cast<spx_uint32_t>(from_rate),
                           static_cast<spx_uint32_t>(to_rate), quality, &error);
  if (!state) {
    if (error == RESAMPLER_ERR_ALLOC_FAILED) throw std::bad_alloc();
    return false;
  }
  in_rate = from_rate;
  out_rate = to_rate;
  speex_resampler_skip_zeros(state);
  return true;
}

namespace {

// The fraction nearest `x` whose denominator is at most `limit`: the
// resampler's phase is kept in 32 bits and rescaled by the denominator
// whenever the ratio moves, so the denominators must stay small.
void nearest_fraction(double x, uint32_t limit, uint32_t& num, uint32_t& den) {
  // Convergents of the continued fraction of x.
  uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = x;
  for (int i = 0; i < 64; ++i) {
    const double whole = std::floor(rest);
    const uint64_t a = static_cast<uint64_t>(whole);
    const uint64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
    if (q2 > limit || p2 > 0xffffffffu) break;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    if (rest - whole < 1e-12) break;
    rest = 1.0 / (rest - whole);
  }
  num = static_cast<uint32_t>(p1 ? p1 : 1);
  den = static_cast<uint32_t>(q1 ? q1 : 1);
}

}  // namespace

bool Resampler::set_speed(double wanted) {
  // A new ratio makes a new filter table: not for the one there is.
  if (wanted == speed) return true;
  const auto in = static_cast<spx_uint32_t>(in_rate);
  const auto out = static_cast<spx_uint32_t>(out_rate);
  int result = RESAMPLER_ERR_SUCCESS;
  if (wanted == 1.0) {
    result = speex_resampler_set_rate(state, in, out);
  } else {
    uint32_t num = 0, den = 0;
    nearest_fraction(in_rate * wanted / out_rate, 65535, num, den);
    result = speex_resampler_set_rate_frac(state, num, den, in, out);
  }
  if (result != RESAMPLER_ERR_SUCCESS) return false;
  speed = wanted;
  return true;
}

void Resampler::reset() {
  speex_resampler_reset_mem(state);
  speex_resampler_skip_zeros(state);
}

void Resampler::process(const float* in, uint32_t* in_frames, float* out,
                        uint32_t* out_frames) {
  speex_resampler_process_interleaved_float(state, in, in_frames, out,
                                            out_frames);
}

}  // namespace lumo::audio

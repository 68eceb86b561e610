#include "audio/resampler.h"

#include <speex/speex_resampler.h>

#include <cmath>
#include <new>

namespace lumo::audio {

Resampler::~Resampler() {
  if (state) speex_resampler_destroy(state);
}

bool Resampler::init(int channel_count, int from_rate, int to_rate) {
  int error = 0;
  state = speex_resampler_init(static_cast<spx_uint32_t>(channel_count),
                               static_cast<spx_uint32_t>(from_rate),
                               static_cast<spx_uint32_t>(to_rate),
                               kResamplerQuality, &error);
  if (!state) {
    if (error == RESAMPLER_ERR_ALLOC_FAILED) throw std::bad_alloc();
    return false;
  }
  channels = channel_count;
  in_rate = from_rate;
  out_rate = to_rate;
  speex_resampler_skip_zeros(state);
  return true;
}

bool Resampler::set_speed(double speed) {
  // 1/256 of a frame per second of input: far finer than anyone hears, and
  // the resampler's phase arithmetic stays within 32 bits at 192 kHz.
  constexpr double kScale = 256;
  const double num = std::round(in_rate * speed * kScale);
  const double den = static_cast<double>(out_rate) * kScale;
  return speex_resampler_set_rate_frac(
             state, static_cast<spx_uint32_t>(num),
             static_cast<spx_uint32_t>(den), static_cast<spx_uint32_t>(in_rate),
             static_cast<spx_uint32_t>(out_rate)) == RESAMPLER_ERR_SUCCESS;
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

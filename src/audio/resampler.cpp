#include "audio/resampler.h"

#include <speex/speex_resampler.h>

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

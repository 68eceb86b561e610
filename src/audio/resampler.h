// Sample-rate conversion of interleaved float frames with libspeexdsp's
// resampler, aligned so that output frame 0 stands at input frame 0.
#ifndef LUMO_AUDIO_RESAMPLER_H
#define LUMO_AUDIO_RESAMPLER_H

#include <cstdint>

struct SpeexResamplerState_;

namespace lumo::audio {

inline constexpr int kResamplerQuality = 5;  // 0..10 in libspeexdsp: "desktop"
// The reader's drift stage, on the engine's audio thread, moves the ratio by
// a few percent at most: a shorter filter (48 taps, pass band to 0.9 of
// Nyquist) keeps its cost per read small.
inline constexpr int kDriftQuality = 3;

struct Resampler {
  SpeexResamplerState_* state = nullptr;
  int in_rate = 0;
  int out_rate = 0;
  double speed = 1.0;  // as set last

  Resampler() = default;
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  ~Resampler();

  // Throws std::bad_alloc when the state cannot be made; false for rates
  // the resampler refuses.
  bool init(int channel_count, int from_rate, int to_rate,
            int quality = kResamplerQuality);
  // From the next frame on, in_rate x speed input frames make out_rate
  // output frames (the sound faster and higher by `speed`), the change
  // smooth. False when the resampler has no memory for the new filter; it
  // then stays silent until a ratio it can make is set.
  bool set_speed(double speed);
  // Back to the state right after init (the filter's history emptied).
  void reset();
  // Consumes up to *in_frames and writes up to *out_frames; both are set to
  // what was consumed and written.
  void process(const float* in, uint32_t* in_frames, float* out,
               uint32_t* out_frames);
};

}  // namespace lumo::audio

#endif

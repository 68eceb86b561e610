// Speaker layouts: the order in which a codec stores its channels, the order
// the engine expects (the WAVE order), and the matrix that mixes one layout
// into another.
#ifndef LUMO_AUDIO_CHANNEL_LAYOUT_H
#define LUMO_AUDIO_CHANNEL_LAYOUT_H

#include <array>

namespace lumo::audio {

inline constexpr int kMaxChannels = 8;
// The sample rates the sound is handed out at.
inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 192000;

enum Speaker { kFL, kFR, kFC, kLFE, kBL, kBR, kSL, kSR, kBC, kSpeakerCount };

// The speakers of the engine's layout for 1..8 channels, in WAVE order:
// mono, stereo, 3.0, quad, 5.0, 5.1 (FL FR FC LFE BL BR), 6.1, 7.1.
using Layout = std::array<Speaker, kMaxChannels>;
const Layout& wave_layout(int channels);

// For each WAVE-order output channel, the codec channel it is taken from,
// for the Vorbis channel order (which Opus's mapping family 1 shares).
using Reorder = std::array<int, kMaxChannels>;
Reorder vorbis_to_wave(int channels);
Reorder identity_order();

// out[o] = sum over i of m[o][i] * in[i], both in WAVE order.
struct MixMatrix {
  int in_channels = 0;
  int out_channels = 0;
  bool identity = true;
  float m[kMaxChannels][kMaxChannels] = {};
};

// Downmix with the ITU-R BS.775 coefficients (centre and surrounds at
// -3 dB into the front pair, LFE left out), upmix by placing each speaker
// where the output has it (mono into the front pair at -3 dB); the rows are
// then scaled together so that no output can exceed full scale.
MixMatrix mix_matrix(int in_channels, int out_channels);

}  // namespace lumo::audio

#endif

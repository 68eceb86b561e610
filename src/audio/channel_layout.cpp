#include "audio/channel_layout.h"

#include <cmath>

namespace lumo::audio {
namespace {

constexpr float kMinus3dB = 0.70710678f;

const Layout kLayouts[kMaxChannels] = {
    {kFC},
    {kFL, kFR},
    {kFL, kFR, kFC},
    {kFL, kFR, kBL, kBR},
    {kFL, kFR, kFC, kBL, kBR},
    {kFL, kFR, kFC, kLFE, kBL, kBR},
    {kFL, kFR, kFC, kLFE, kBC, kSL, kSR},
    {kFL, kFR, kFC, kLFE, kBL, kBR, kSL, kSR},
};

int index_of(const Layout& layout, int channels, Speaker s) {
  for (int i = 0; i < channels; ++i)
    if (layout[static_cast<size_t>(i)] == s) return i;
  return -1;
}

struct Target {
  const Layout& layout;
  int channels;
  bool has(Speaker s) const { return index_of(layout, channels, s) >= 0; }
};

// Adds `gain` times speaker s of the input into the output row(s) that stand
// for it, folding towards the front when the output lacks it.
void place(MixMatrix& mix, const Target& out, Speaker s, int in, float gain) {
  const int o = index_of(out.layout, out.channels, s);
  if (o >= 0) {
    mix.m[o][in] += gain;
    return;
  }
  auto pair = [&](Speaker l, Speaker r, float g) {
    place(mix, out, l, in, gain * g);
    place(mix, out, r, in, gain * g);
  };
  switch (s) {
    case kFL:
    case kFR:
      place(mix, out, kFC, in, gain * kMinus3dB);
      break;
    case kFC:
      pair(kFL, kFR, kMinus3dB);
      break;
    case kLFE:
      break;  // no speaker takes the low-frequency channel
    case kBL:
    case kBR:
      if (out.has(kSL)) {
        place(mix, out, s == kBL ? kSL : kSR, in, gain);
      } else if (out.has(kBC)) {
        place(mix, out, kBC, in, gain * kMinus3dB);
      } else {
        place(mix, out, s == kBL ? kFL : kFR, in, gain * kMinus3dB);
      }
      break;
    case kSL:
    case kSR:
      if (out.has(kBL)) {
        place(mix, out, s == kSL ? kBL : kBR, in, gain);
      } else {
        place(mix, out, s == kSL ? kFL : kFR, in, gain * kMinus3dB);
      }
      break;
    case kBC:
      if (out.has(kBL)) {
        pair(kBL, kBR, kMinus3dB);
      } else if (out.has(kSL)) {
        pair(kSL, kSR, kMinus3dB);
      } else {
        pair(kFL, kFR, 0.5f);
      }
      break;
    default:
      break;
  }
}

}  // namespace

const Layout& wave_layout(int channels) {
  if (channels < 1) channels = 1;
  if (channels > kMaxChannels) channels = kMaxChannels;
  return kLayouts[channels - 1];
}

Reorder identity_order() {
  Reorder r{};
  for (int i = 0; i < kMaxChannels; ++i) r[static_cast<size_t>(i)] = i;
  return r;
}

Reorder vorbis_to_wave(int channels) {
  // The codec's order, channel by channel: which WAVE position each holds.
  switch (channels) {
    case 3:  // L C R
      return {0, 2, 1};
    case 5:  // FL FC FR BL BR
      return {0, 2, 1, 3, 4};
    case 6:  // FL FC FR BL BR LFE
      return {0, 2, 1, 5, 3, 4};
    case 7:  // FL FC FR SL SR BC LFE
      return {0, 2, 1, 6, 5, 3, 4};
    case 8:  // FL FC FR SL SR BL BR LFE
      return {0, 2, 1, 7, 5, 6, 3, 4};
    default:  // mono, stereo and quad are already in WAVE order
      return identity_order();
  }
}

MixMatrix mix_matrix(int in_channels, int out_channels) {
  MixMatrix mix;
  mix.in_channels = in_channels;
  mix.out_channels = out_channels;
  mix.identity = in_channels == out_channels;
  if (mix.identity) return mix;
  const Layout& in = wave_layout(in_channels);
  const Target out{wave_layout(out_channels), out_channels};
  for (int i = 0; i < in_channels; ++i)
    place(mix, out, in[static_cast<size_t>(i)], i, 1.0f);
  float largest = 0;
  for (int o = 0; o < out_channels; ++o) {
    float sum = 0;
    for (int i = 0; i < in_channels; ++i) sum += std::fabs(mix.m[o][i]);
    if (sum > largest) largest = sum;
  }
  if (largest > 1.0f) {
    for (int o = 0; o < out_channels; ++o)
      for (int i = 0; i < in_channels; ++i) mix.m[o][i] /= largest;
  }
  return mix;
}

}  // namespace lumo::audio

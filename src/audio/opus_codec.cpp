// Opus through libopus's multistream decoder, at 48 kHz, with the header's
// output gain applied.
#include <opus/opus_multistream.h>

#include <cstring>
#include <new>
#include <vector>

#include "audio/audio_codec.h"

namespace lumo::audio {
namespace {

constexpr int kOpusRate = 48000;

int le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

struct OpusHead {
  int channels = 0;
  int pre_skip = 0;
  int gain = 0;  // Q7.8 dB
  int family = 0;
  int streams = 0;
  int coupled = 0;
  unsigned char mapping[255] = {};
};

// Rejects a header shorter than its 19-byte fixed part before reading any field. Family 0 carries
// no mapping table, so the stream counts and mapping are filled in here.
bool parse_head(const uint8_t* p, size_t size, OpusHead& h) {
  if (!p || size < 19 || std::memcmp(p, "OpusHead", 8) != 0) return false;
  if ((p[8] & 0xF0) != 0) return false;  // a major version we cannot read
  h.channels = p[9];
  h.pre_skip = le16(p + 10);
  // The cast restores the sign that le16 drops: bytes 00 FF read as 65280 and become -256, which
  // is -1 dB in Q7.8.
  h.gain = static_cast<int16_t>(le16(p + 16));
  h.family = p[18];
  if (h.channels < 1 || h.channels > kMaxChannels) return false;
  if (h.family == 0) {
    if (h.channels > 2) return false;
    h.streams = 1;
    // One stream carries both cases: mono gives 0 coupled streams, stereo gives 1.
    h.coupled = h.channels - 1;
    h.mapping[0] = 0;
    h.mapping[1] = 1;
    return true;
  }
  // The mapping table holds one byte per channel from offset 21, so six channels need at least 27
  // bytes.
  if (size < 21 + static_cast<size_t>(h.channels)) return false;
  h.streams = p[19];
  h.coupled = p[20];
  std::memcpy(h.mapping, p + 21, static_cast<size_t>(h.channels));
  return true;
}

struct OpusCodec final : AudioCodec {
  // Owned here; the destructor's null check covers a codec dropped before its decoder was made.
  OpusMSDecoder* decoder = nullptr;
  Reorder order{};
  std::vector<float> scratch;

  ~OpusCodec() override {
    if (decoder) opus_multistream_decoder_destroy(decoder);
  }

  int decode(const uint8_t* data, size_t size, float* out) override {
    // The upper bound keeps the cast to opus_int32 below from turning negative.
    if (!data || size == 0 || size > 0x7fffffff) return -1;
    const int n = opus_multistream_decode_float(
        decoder, data, static_cast<opus_int32>(size), scratch.data(),
        kMaxPacketFrames, 0);
    duration = n > 0 ? n : 0;
    if (n < 0) return -1;
    reorder_frames(scratch.data(), out, n, channels, order);
    return n;
  }

  // The gain set at creation survives this reset, so it need not be set again.
  void reset(bool) override {
    opus_multistream_decoder_ctl(decoder, OPUS_RESET_STATE);
  }
};

}  // namespace

std::unique_ptr<AudioCodec> make_opus_codec(const uint8_t* priv, size_t size) {
  OpusHead head;
  if (!parse_head(priv, size, head)) return nullptr;
  auto codec = std::make_unique<OpusCodec>();
  codec->scratch.resize(static_cast<size_t>(kMaxPacketFrames) *
                        static_cast<size_t>(head.channels));
  int error = 0;
  codec->decoder =
      opus_multistream_decoder_create(kOpusRate, head.channels, head.streams,
                                      head.coupled, head.mapping, &error);
  // Running out of memory throws, while a layout libopus refuses gives null.
  if (!codec->decoder || error != OPUS_OK) {
    if (error == OPUS_ALLOC_FAIL) throw std::bad_alloc();
    return nullptr;
  }
  if (head.gain != 0 &&
      opus_multistream_decoder_ctl(codec->decoder, OPUS_SET_GAIN(head.gain)) !=
          OPUS_OK)
    return nullptr;
  codec->channels = head.channels;
  codec->rate = kOpusRate;
  // Only recorded: decode still returns these leading frames.
  codec->pre_skip = head.pre_skip;
  // Mapping family 1 stores the channels in the Vorbis order; families 0
  // (mono, stereo) and 255 (no defined layout) are taken as they come.
  codec->order =
      head.family == 1 ? vorbis_to_wave(head.channels) : identity_order();
  return codec;
}

// The buffers must not overlap: with order {0, 2, 1}, an in-place pass would overwrite channel 1
// before channel 2 reads it.
void reorder_frames(const float* in, float* out, int frames, int channels,
                    const Reorder& order) {
  const size_t ch = static_cast<size_t>(channels);
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const float* src = in + f * ch;
    float* dst = out + f * ch;
    for (size_t c = 0; c < ch; ++c) dst[c] = src[static_cast<size_t>(order[c])];
  }
}

}  // namespace lumo::audio

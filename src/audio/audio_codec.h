// One audio decoder behind one small interface: a codec module per format
// (opus_codec.cpp, vorbis_codec.cpp) turns the track's codec private data into
// a decoder, and each packet into interleaved float frames in WAVE order.
#ifndef LUMO_AUDIO_AUDIO_CODEC_H
#define LUMO_AUDIO_AUDIO_CODEC_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/channel_layout.h"

namespace lumo::audio {

// The most frames one packet can give: 120 ms of Opus at 48 kHz, half the
// largest Vorbis block and its neighbour.
inline constexpr int kMaxPacketFrames = 8192;

struct AudioCodec {
  int channels = 0;
  int rate = 0;
  // Frames at the very start of the stream that are not sound (Opus
  // pre-skip); 0 for Vorbis, whose first packet yields nothing at all.
  int pre_skip = 0;
  // How far the last packet decoded moves the track's timeline: its sound
  // for Opus; for Vorbis also the first packet's, which sounds only
  // through the next one.
  int duration = 0;
  // The duration is a guess (a Vorbis packet right after a reset, whose
  // predecessor is unknown): the next block time is to be believed.
  bool duration_guessed = false;

  virtual ~AudioCodec() = default;
  // Decodes one packet into `out` (room for kMaxPacketFrames frames).
  // Answers the frames written, 0 for a packet with no sound, or -1 when the
  // packet could not be decoded.
  virtual int decode(const uint8_t* data, size_t size, float* out) = 0;
  // Forgets the previous packets, as at a seek; `stream_start`: the next
  // packet is the first of the stream.
  virtual void reset(bool stream_start) = 0;
};

// Both answer null when the codec private data is not usable. They may
// throw std::bad_alloc.
std::unique_ptr<AudioCodec> make_opus_codec(const uint8_t* priv, size_t size);
std::unique_ptr<AudioCodec> make_vorbis_codec(const uint8_t* priv, size_t size);

// Copies `frames` frames of `channels` channels from codec order into WAVE
// order.
void reorder_frames(const float* in, float* out, int frames, int channels,
                    const Reorder& order);

}  // namespace lumo::audio

#endif

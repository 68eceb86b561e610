// Vorbis through libvorbis's synthesis layer, fed the three headers that the
// track's codec private data carries, Xiph-laced.
#include <vorbis/codec.h>

#include <new>

#include "audio/audio_codec.h"

namespace lumo::audio {
namespace {

// Splits the codec private data into its three headers.
bool split_headers(const uint8_t* p, size_t size, const uint8_t* header[3],
                   size_t length[3]) {
  if (!p || size < 1 || p[0] != 2) return false;
  size_t at = 1;
  for (int i = 0; i < 2; ++i) {
    size_t n = 0;
    for (;;) {
      if (at >= size) return false;
      const uint8_t b = p[at++];
      n += b;
      if (b != 255) break;
    }
    length[i] = n;
  }
  if (length[0] > size - at || length[1] > size - at - length[0]) return false;
  header[0] = p + at;
  header[1] = header[0] + length[0];
  header[2] = header[1] + length[1];
  length[2] = size - at - length[0] - length[1];
  return length[0] > 0 && length[1] > 0 && length[2] > 0;
}

ogg_packet packet_of(const uint8_t* data, size_t size, long number) {
  ogg_packet op{};
  op.packet = const_cast<unsigned char*>(data);
  op.bytes = static_cast<long>(size);
  op.b_o_s = number == 0;
  op.packetno = number;
  return op;
}

struct VorbisCodec final : AudioCodec {
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  bool dsp_ready = false;
  bool block_ready = false;
  Reorder order{};
  long packet_number = 3;
  // Before the first packet of the stream a short block is taken to stand
  // (as ffmpeg's muxer times the packets); after a reset it is unknown.
  long previous_blocksize = 0;

  VorbisCodec() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~VorbisCodec() override {
    if (block_ready) vorbis_block_clear(&block);
    if (dsp_ready) vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }

  int decode(const uint8_t* data, size_t size, float* out) override {
    if (!data || size == 0 || size > 0x7fffffff) return -1;
    ogg_packet op = packet_of(data, size, packet_number++);
    duration = 0;
    const long blocksize = vorbis_packet_blocksize(&info, &op);
    if (blocksize <= 0) return -1;
    duration_guessed = previous_blocksize < 0;
    duration = static_cast<int>(
        ((duration_guessed ? blocksize : previous_blocksize) + blocksize) / 4);
    previous_blocksize = blocksize;
    if (vorbis_synthesis(&block, &op) != 0) return -1;
    if (vorbis_synthesis_blockin(&dsp, &block) != 0) return -1;
    int written = 0;
    const size_t ch = static_cast<size_t>(channels);
    float** pcm = nullptr;
    int n;
    while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
      if (n > kMaxPacketFrames - written) n = kMaxPacketFrames - written;
      for (int f = 0; f < n; ++f) {
        float* dst = out + (static_cast<size_t>(written + f)) * ch;
        for (size_t c = 0; c < ch; ++c) dst[c] = pcm[order[c]][f];
      }
      written += n;
      vorbis_synthesis_read(&dsp, n);
      if (written >= kMaxPacketFrames) break;
    }
    return written;
  }

  void reset(bool stream_start) override {
    vorbis_synthesis_restart(&dsp);
    previous_blocksize = stream_start ? vorbis_info_blocksize(&info, 0) : -1;
  }
};

}  // namespace

std::unique_ptr<AudioCodec> make_vorbis_codec(const uint8_t* priv,
                                              size_t size) {
  const uint8_t* header[3];
  size_t length[3];
  if (!split_headers(priv, size, header, length)) return nullptr;
  auto codec = std::make_unique<VorbisCodec>();
  for (long i = 0; i < 3; ++i) {
    ogg_packet op = packet_of(header[i], length[i], i);
    if (vorbis_synthesis_headerin(&codec->info, &codec->comment, &op) != 0)
      return nullptr;
  }
  const vorbis_info& vi = codec->info;
  if (vi.channels < 1 || vi.channels > kMaxChannels || vi.rate < 1 ||
      vi.rate > 768000)
    return nullptr;
  if (vorbis_synthesis_init(&codec->dsp, &codec->info) != 0) return nullptr;
  codec->dsp_ready = true;
  if (vorbis_block_init(&codec->dsp, &codec->block) != 0) return nullptr;
  codec->block_ready = true;
  codec->channels = vi.channels;
  codec->rate = static_cast<int>(vi.rate);
  codec->order = vorbis_to_wave(vi.channels);
  codec->previous_blocksize = vorbis_info_blocksize(&codec->info, 0);
  return codec;
}

}  // namespace lumo::audio

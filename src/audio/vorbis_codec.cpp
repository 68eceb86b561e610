// Vorbis through libvorbis's synthesis layer, fed the three headers that the
// track's codec private data carries, Xiph-laced.
#include <vorbis/codec.h>

#include <new>
#include <vector>

#include "audio/vorbis_alloc.h"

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

// Every libvorbis call runs guarded (vorbis_alloc.h): a failed allocation
// inside it leaves the decoder broken, and the next reset builds it again
// from the headers.
struct VorbisCodec final : AudioCodec {
  VorbisArena arena;  // first in, last out: it owns every block below
  std::vector<uint8_t> headers;
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  bool ready = false;
  Reorder order{};
  long packet_number = 3;
  // Before the first packet of the stream a short block is taken to stand
  // (as ffmpeg's muxer times the packets); after a reset it is unknown.
  long previous_blocksize = 0;

  ~VorbisCodec() override { clear(); }

  // Drops the decoder; a broken one is only forgotten, its blocks freed.
  void clear() {
    if (ready) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
      vorbis_comment_clear(&comment);
      vorbis_info_clear(&info);
    }
    ready = false;
    arena.release_all();
  }

  enum class Init { kOk, kBadHeaders, kNoMemory };
  Init init() {
    clear();
    const uint8_t* header[3];
    size_t length[3];
    if (!split_headers(headers.data(), headers.size(), header, length))
      return Init::kBadHeaders;
    int bad = 0;
    const bool done = vorbis_guarded(arena, [&] {
      vorbis_info_init(&info);
      vorbis_comment_init(&comment);
      for (long i = 0; i < 3 && !bad; ++i) {
        ogg_packet op = packet_of(header[i], length[i], i);
        bad = vorbis_synthesis_headerin(&info, &comment, &op) != 0;
      }
      if (bad || info.channels < 1 || info.channels > kMaxChannels ||
          info.rate < 1000 || info.rate > kMaxSampleRate) {
        bad = 1;
        return;
      }
      bad = vorbis_synthesis_init(&dsp, &info) != 0 ||
            vorbis_block_init(&dsp, &block) != 0;
    });
    if (!done) {
      arena.release_all();
      return Init::kNoMemory;
    }
    ready = true;  // also for the clear of half-made headers below
    if (bad) {
      clear();
      return Init::kBadHeaders;
    }
    channels = info.channels;
    rate = static_cast<int>(info.rate);
    order = vorbis_to_wave(info.channels);
    previous_blocksize = vorbis_info_blocksize(&info, 0);
    packet_number = 3;
    return Init::kOk;
  }

  int decode(const uint8_t* data, size_t size, float* out) override {
    duration = 0;
    if (!ready || !data || size == 0 || size > 0x7fffffff) return -1;
    ogg_packet op = packet_of(data, size, packet_number++);
    const long blocksize = vorbis_packet_blocksize(&info, &op);
    if (blocksize <= 0) return -1;
    duration_guessed = previous_blocksize < 0;
    duration = static_cast<int>(
        ((duration_guessed ? blocksize : previous_blocksize) + blocksize) / 4);
    previous_blocksize = blocksize;
    int written = -1;
    const bool done = vorbis_guarded(arena, [&] {
      if (vorbis_synthesis(&block, &op) != 0 ||
          vorbis_synthesis_blockin(&dsp, &block) != 0)
        return;
      written = pcm_out(out);
    });
    if (!done) {
      ready = false;  // broken: forgotten, built again at the next reset
      arena.release_all();
      return -1;
    }
    return written;
  }

  int pcm_out(float* out) {
    int written = 0;
    const size_t ch = static_cast<size_t>(channels);
    float** pcm = nullptr;
    int n;
    while (written < kMaxPacketFrames &&
           (n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
      if (n > kMaxPacketFrames - written) n = kMaxPacketFrames - written;
      for (int f = 0; f < n; ++f) {
        float* dst = out + static_cast<size_t>(written + f) * ch;
        for (size_t c = 0; c < ch; ++c) dst[c] = pcm[order[c]][f];
      }
      written += n;
      vorbis_synthesis_read(&dsp, n);
    }
    return written;
  }

  void reset(bool stream_start) override {
    if (!ready && init() != Init::kOk) return;
    vorbis_synthesis_restart(&dsp);
    previous_blocksize = stream_start ? vorbis_info_blocksize(&info, 0) : -1;
  }
};

}  // namespace

std::unique_ptr<AudioCodec> make_vorbis_codec(const uint8_t* priv,
                                              size_t size) {
  auto codec = std::make_unique<VorbisCodec>();
  if (priv) codec->headers.assign(priv, priv + size);
  switch (codec->init()) {
    case VorbisCodec::Init::kOk:
      return codec;
    case VorbisCodec::Init::kNoMemory:
      throw std::bad_alloc();
    case VorbisCodec::Init::kBadHeaders:
      break;
  }
  return nullptr;
}

}  // namespace lumo::audio

// The alpha stream: a second decoder of the track's codec, fed each block's
// alpha frame next to its colour frame, and the alpha plane it gives.
#include <cstring>

#include "core/buffer.h"
#include "video/alpha.h"

namespace lumo {

bool is_keyframe(const Stream& p, const std::vector<uint8_t>& packet) {
  vpx_codec_iface_t* iface = decoder_interface(p);
  if (!iface || packet.empty()) return false;
  vpx_codec_stream_info_t info{};
  info.sz = sizeof(info);
  return vpx_codec_peek_stream_info(iface, packet.data(),
                                    static_cast<unsigned int>(packet.size()),
                                    &info) == VPX_CODEC_OK &&
         info.is_kf;
}

bool reset_alpha_decoder(const Stream& p, DecodeSession& s) {
  return open_decoder(p, s.alpha_codec, s.alpha_ready, s.threads,
                      s.pooled ? s.pool : nullptr, s.alpha_pooled);
}

// A failed alpha frame (corrupt, or libvpx out of memory: VP8 does not say
// which) leaves its decoder's references behind the colour's: the alpha
// stream is not decodable again until its next keyframe, where the decoder
// starts afresh. Until then the pictures are opaque.
const vpx_image_t* decode_alpha(DecodeSession& s, const Stream& p) {
  if (!s.alpha_present) {
    s.alpha_wait_keyframe = true;
    return nullptr;
  }
  if (s.alpha_wait_keyframe || !s.alpha_ready) {
    if (!is_keyframe(p, s.alpha_packet) || !reset_alpha_decoder(p, s))
      return nullptr;
    s.alpha_wait_keyframe = false;
  }
  if (vpx_codec_decode(&s.alpha_codec, s.alpha_packet.data(),
                       static_cast<unsigned int>(s.alpha_packet.size()),
                       nullptr, 0) != VPX_CODEC_OK) {
    s.alpha_wait_keyframe = true;
    return nullptr;
  }
  vpx_codec_iter_t iter = nullptr;
  const vpx_image_t* image = nullptr;
  // Only the last picture of the packet counts, as for colour.
  for (const vpx_image_t* next = vpx_codec_get_frame(&s.alpha_codec, &iter);
       next; next = vpx_codec_get_frame(&s.alpha_codec, &iter)) {
    image = next;
  }
  return image;
}

bool reserve_alpha(Picture& pic, const vpx_image_t& colour) {
  return reserve_buffer(pic.plane_a, static_cast<size_t>(colour.d_w) *
                                         static_cast<size_t>(colour.d_h));
}

// The alpha stream's luma is the alpha plane. One of another size or layout
// than the colour picture is refused: the picture is then opaque.
void copy_alpha(Picture& pic, const vpx_image_t* alpha) {
  const size_t w = static_cast<size_t>(pic.width);
  const size_t h = static_cast<size_t>(pic.height);
  pic.plane_a.resize(w * h);  // reserved by reserve_alpha: cannot throw
  const bool usable = alpha && alpha->fmt == VPX_IMG_FMT_I420 &&
                      alpha->d_w == w && alpha->d_h == h;
  if (!usable) {
    std::memset(pic.plane_a.data(), 255, w * h);
    return;
  }
  for (size_t r = 0; r < h; ++r) {
    std::memcpy(pic.plane_a.data() + r * w,
                alpha->planes[0] + static_cast<ptrdiff_t>(r) * alpha->stride[0],
                w);
  }
}

}  // namespace lumo

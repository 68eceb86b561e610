// Whether a video track declares an alpha stream: AlphaMode 1 in its Video
// element, which mkvparser does not keep.
#include "webm/track_alpha.h"

#include "webm/ebml_walk.h"

namespace lumo {
namespace {

constexpr uint32_t kVideo = 0xE0;
constexpr uint32_t kAlphaMode = 0x53C0;

}  // namespace

bool track_declares_alpha(mkvparser::IMkvReader& reader,
                          const mkvparser::Track& track) {
  if (track.m_element_start < 0 || track.m_element_size <= 0) return false;
  const long long end = track.m_element_start + track.m_element_size;
  EbmlElement entry, video, mode;
  if (!read_element(reader, track.m_element_start, end, entry)) return false;
  if (!find_child(reader, entry, kVideo, video)) return false;
  if (!find_child(reader, video, kAlphaMode, mode)) return false;
  uint64_t value = 0;
  return read_unsigned(reader, mode, value) && value == 1;
}

}  // namespace lumo

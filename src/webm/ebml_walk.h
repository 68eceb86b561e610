// Reading EBML element headers and unsigned values straight from the file,
// for the few elements mkvparser does not keep. Every element found is
// checked against the bounds of its parent.
#ifndef LUMO_WEBM_EBML_WALK_H
#define LUMO_WEBM_EBML_WALK_H

#include <cstdint>

namespace mkvparser {
class IMkvReader;
}

namespace lumo {

// One element inside [begin, end) of its parent.
struct EbmlElement {
  uint32_t id = 0;
  long long payload = 0;  // position of the first payload byte
  long long size = 0;     // payload bytes; the element lies inside its parent
};

// Reads the element header at `pos`. False when it cannot be read, is not a
// valid header or does not fit before `end`. An unknown size is refused,
// unless `unknown_to_end` takes it as reaching `end` (a live cluster).
bool read_element(mkvparser::IMkvReader& reader, long long pos, long long end,
                  EbmlElement& out, bool unknown_to_end = false);

// The first child with `id` inside `parent`, if any.
bool find_child(mkvparser::IMkvReader& reader, const EbmlElement& parent,
                uint32_t id, EbmlElement& out);

// An unsigned integer payload of 1 to 8 bytes (0 bytes read as 0).
bool read_unsigned(mkvparser::IMkvReader& reader, const EbmlElement& element,
                   uint64_t& out);

}  // namespace lumo

#endif

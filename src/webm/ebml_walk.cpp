/*
 * Decodes element headers at given file positions and steps from sibling to sibling by adding
 * payload and size. Each header is checked against the end its caller passes, so a walk cannot
 * leave its parent. Results are written only on success, which lets callers preset a default.
 */
#include "webm/ebml_walk.h"

#include "mkvparser/mkvparser.h"

namespace lumo {
namespace {

constexpr int kMaxIdLength = 4;
constexpr int kMaxSizeLength = 8;

// Length of a variable-length integer from its first byte; 0 when invalid.
int vint_length(uint8_t first, int longest) {
  // The position of the highest set bit gives the length: 0x75 is 0111 0101 in binary, so the
  // result is 2.
  for (int n = 1; n <= longest; ++n) {
    if (first & (0x80u >> (n - 1))) return n;
  }
  return 0;
}

bool read_bytes(mkvparser::IMkvReader& reader, long long pos, long long end,
                long len, uint8_t* out) {
  // Compares with the room left rather than adding pos and len, which could overflow. A pos beyond
  // end leaves negative room and is refused too.
  if (pos < 0 || len > end - pos) return false;
  return reader.Read(pos, len, out) == 0;
}

}  // namespace

bool read_element(mkvparser::IMkvReader& reader, long long pos, long long end,
                  EbmlElement& out, bool unknown_to_end) {
  uint8_t bytes[kMaxSizeLength];
  // One byte is read first because only it tells the length; asking for the longest form could run
  // past end on a short last element.
  if (!read_bytes(reader, pos, end, 1, bytes)) return false;
  const int id_length = vint_length(bytes[0], kMaxIdLength);
  if (id_length == 0 || !read_bytes(reader, pos, end, id_length, bytes))
    return false;
  uint32_t id = 0;
  // The length marker stays in the id, unlike in the size below, so ids compare directly with
  // constants such as 0x75A1.
  for (int i = 0; i < id_length; ++i) id = (id << 8) | bytes[i];
  pos += id_length;

  if (!read_bytes(reader, pos, end, 1, bytes)) return false;
  const int size_length = vint_length(bytes[0], kMaxSizeLength);
  if (size_length == 0 || !read_bytes(reader, pos, end, size_length, bytes))
    return false;
  // Masks off the marker: 0x41 0x2C has length 2, leaving 0x01 and then 0x012C, or 300. At length
  // 8 the first byte holds no value bits, so all_ones starts true and the other seven bytes
  // decide.
  uint64_t size = bytes[0] & (0xFFu >> size_length);
  bool all_ones = size == (0xFFu >> size_length);
  for (int i = 1; i < size_length; ++i) {
    size = (size << 8) | bytes[i];
    all_ones = all_ones && bytes[i] == 0xFF;
  }
  pos += size_length;
  if (all_ones) {
    if (!unknown_to_end) return false;
    size = static_cast<uint64_t>(end - pos);
  }
  if (size > static_cast<uint64_t>(end - pos)) return false;
  out.id = id;
  out.payload = pos;
  out.size = static_cast<long long>(size);
  return true;
}

bool find_child(mkvparser::IMkvReader& reader, const EbmlElement& parent,
                uint32_t id, EbmlElement& out) {
  const long long end = parent.payload + parent.size;
  for (long long pos = parent.payload; pos < end;) {
    EbmlElement child;
    // A malformed child ends the search with the same answer as an absent one, as there is no size
    // to step over it.
    if (!read_element(reader, pos, end, child)) return false;
    if (child.id == id) {
      out = child;
      return true;
    }
    pos = child.payload + child.size;
  }
  return false;
}

bool read_unsigned(mkvparser::IMkvReader& reader, const EbmlElement& element,
                   uint64_t& out) {
  if (element.size > kMaxSizeLength) return false;
  uint8_t bytes[kMaxSizeLength];
  const long len = static_cast<long>(element.size);
  if (len > 0 && reader.Read(element.payload, len, bytes) != 0) return false;
  out = 0;
  for (long i = 0; i < len; ++i) out = (out << 8) | bytes[i];
  return true;
}

}  // namespace lumo

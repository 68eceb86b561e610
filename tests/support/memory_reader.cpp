/*
 * Answers mkvparser's reads from a byte vector, in full or with -1 and nothing copied.
 */
#include "support/memory_reader.h"

#include <cstring>

namespace lumo_test {

int MemoryReader::Read(long long pos, long len, unsigned char* buf) {
  const uint64_t size = bytes_.size();
  // Subtracting from size avoids overflow in pos + len; of 10 bytes, pos 8 allows len 2, not 3.
  if (pos < 0 || len < 0 || uint64_t(pos) > size ||
      uint64_t(len) > size - uint64_t(pos)) {
    return -1;
  }
  if (len > 0) std::memcpy(buf, bytes_.data() + pos, size_t(len));
  return 0;
}

int MemoryReader::Length(long long* total, long long* available) {
  if (total) *total = static_cast<long long>(bytes_.size());
  if (available) *available = static_cast<long long>(bytes_.size());
  return 0;
}

}  // namespace lumo_test

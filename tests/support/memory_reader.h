// mkvparser's reader over the bytes of a file held in memory, for tests that
// look inside the files they play.
#ifndef LUMO_TESTS_SUPPORT_MEMORY_READER_H
#define LUMO_TESTS_SUPPORT_MEMORY_READER_H

#include <cstdint>
#include <utility>
#include <vector>

#include "mkvparser/mkvparser.h"

namespace lumo_test {

class MemoryReader : public mkvparser::IMkvReader {
 public:
  explicit MemoryReader(std::vector<uint8_t> bytes)
      : bytes_(std::move(bytes)) {}
  int Read(long long pos, long len, unsigned char* buf) override;
  int Length(long long* total, long long* available) override;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace lumo_test

#endif

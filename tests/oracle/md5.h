// MD5 (RFC 1321), to compare decoded planes with ffmpeg's framemd5 lines.
#ifndef LUMO_TESTS_ORACLE_MD5_H
#define LUMO_TESTS_ORACLE_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace oracle {

class Md5 {
 public:
  Md5();
  void update(const uint8_t* data, size_t size);
  // Lower-case hex digest; the object must not be updated afterwards.
  std::string hex();

 private:
  void block(const uint8_t* p);
  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

std::string md5_hex(const void* data, size_t size);

}  // namespace oracle

#endif

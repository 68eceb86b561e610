// MD5 (RFC 1321), enough to hash pictures the way ffmpeg's framemd5 does.
#ifndef LUMO_HOST_MD5_H
#define LUMO_HOST_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo_host {

class Md5 {
 public:
  Md5();
  void update(const void* data, size_t size);
  // The digest as 32 lower-case hex digits. The object is spent afterwards.
  std::string hex();

 private:
  void block(const uint8_t* p);
  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

std::string md5_hex(const void* data, size_t size);

}  // namespace lumo_host

#endif

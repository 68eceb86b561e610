// Growing byte buffers without exceptions: decoding runs inside the update
// tick, and running out of memory there must be an ordinary failure, never an
// exception escaping half-way through a tick.
#ifndef LUMO_CORE_BUFFER_H
#define LUMO_CORE_BUFFER_H

#include <exception>
#include <vector>

namespace lumo {

template <typename T>
bool reserve_buffer(std::vector<T>& buffer, size_t size) {
  try {
    buffer.reserve(size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

template <typename T>
bool resize_buffer(std::vector<T>& buffer, size_t size) {
  if (!reserve_buffer(buffer, size)) return false;
  buffer.resize(size);  // within the capacity: cannot throw
  return true;
}

}  // namespace lumo

#endif

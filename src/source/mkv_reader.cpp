/*
 * Serves positioned reads from one stretch of an open file, with positions counted from the
 * stretch's start.
 */
#include "source/mkv_reader.h"

#include <mutex>

#include "platform/file_io.h"
#include "source/file_source.h"

namespace lumo {

int MkvReader::Read(long long pos, long len, unsigned char* buf) {
  if (!source || !source->file || pos < 0 || len < 0 || !buf) return -1;
  // A range running past the end of the stream is refused whole.
  if (pos > source->length || len > source->length - pos) return -1;
  // Seek and read share the file's one position, so both stay under the lock.
  std::lock_guard<std::mutex> guard(source->io_lock);
  if (!platform::seek64(source->file, source->offset + pos, SEEK_SET))
    return -1;
  const size_t wanted = static_cast<size_t>(len);
  // A short read fails; a zero-length one succeeds.
  return std::fread(buf, 1, wanted, source->file) == wanted ? 0 : -1;
}

int MkvReader::Length(long long* total, long long* available) {
  if (!source || !total || !available) return -1;
  *total = source->length;
  *available = source->length;
  return 0;
}

MkvReader::~MkvReader() = default;

}  // namespace lumo

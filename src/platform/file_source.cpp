/*
 * Opens a path as a FileSource, measures the file by seeking to its end and fixes which stretch of
 * it is the stream; each return sets `result`, and a refusal after the open closes the file
 * through the record's destructor.
 */
#include "platform/file_source.h"

#include "lumo.h"
#include "platform/file_io.h"

namespace lumo {

FileSource::~FileSource() {
  if (file) std::fclose(file);
}

std::shared_ptr<FileSource> open_file_source(const std::string& path,
                                             int64_t offset, int64_t length,
                                             int& result) {
  // A decoded %00 would silently cut the path short at the C boundary.
  if (path.find('\0') != std::string::npos) {
    result = ERR_SOURCE_OPEN_FAILED;
    return nullptr;
  }
  auto source = std::make_shared<FileSource>();
  source->file = platform::open_for_reading(path);
  if (!source->file) {
    result = ERR_SOURCE_OPEN_FAILED;
    return nullptr;
  }
  int64_t size = -1;
  if (platform::seek64(source->file, 0, SEEK_END)) {
    size = platform::tell64(source->file);
  }
  if (size < 0) {
    result = ERR_SOURCE_SIZE;
    return nullptr;  // the destructor closes the file
  }
  // Subtracting avoids the overflow that offset + length could cause. With size 100 and offset 40,
  // length 60 passes, 61 is refused, and 0 takes the remaining 60.
  if (offset > size || (length > 0 && length > size - offset)) {
    result = ERR_SOURCE_REFUSED;
    return nullptr;
  }
  source->offset = offset;
  source->length = length > 0 ? length : size - offset;
  result = OK;
  return source;
}

}  // namespace lumo

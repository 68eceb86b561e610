// An open file and the stretch of it that holds one media stream.
#ifndef LUMO_SOURCE_FILE_SOURCE_H
#define LUMO_SOURCE_FILE_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace lumo {

struct FileSource {
  std::FILE* file = nullptr;
  int64_t offset = 0;
  int64_t length = 0;
  std::mutex io_lock;

  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource();
};

// Opens the path (bytes as uri_to_path gives them) and measures the stream.
// Returns the new record, or null with a result code in `result`.
std::shared_ptr<FileSource> open_file_source(const std::string& path,
                                             int64_t offset, int64_t length,
                                             int& result);

}  // namespace lumo

#endif

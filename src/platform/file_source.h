// An open file and the stretch of it that holds one media stream.
#ifndef LUMO_PLATFORM_FILE_SOURCE_H
#define LUMO_PLATFORM_FILE_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumo {

struct FileSource {
  std::FILE* file = nullptr;
  int64_t offset = 0;
  int64_t length = 0;
  std::mutex io_lock;
  // The parser reads a few bytes at a time, ids and sizes one by one: those
  // small reads are served from a window of the stream read ahead, guarded
  // by io_lock. Empty until the first small read.
  std::vector<unsigned char> window;
  int64_t window_pos = 0;  // stream position of window[0]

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

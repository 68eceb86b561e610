// libwebm's byte reader over one FileSource's stretch of the file.
#ifndef LUMO_WEBM_MKV_READER_H
#define LUMO_WEBM_MKV_READER_H

#include <memory>

#include "mkvparser/mkvparser.h"

namespace lumo {

struct FileSource;

struct MkvReader : mkvparser::IMkvReader {
  std::shared_ptr<FileSource> source;

  explicit MkvReader(std::shared_ptr<FileSource> from)
      : source(std::move(from)) {}
  MkvReader(const MkvReader&) = delete;
  MkvReader& operator=(const MkvReader&) = delete;

  int Read(long long pos, long len, unsigned char* buf) override;
  int Length(long long* total, long long* available) override;
  ~MkvReader() override;
};

}  // namespace lumo

#endif

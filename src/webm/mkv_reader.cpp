#include "webm/mkv_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/file_io.h"
#include "platform/file_source.h"

namespace lumo {

namespace {

// No larger than the C library's own buffer, so that a file changed under a
// player is seen as soon as that buffer would see it; what it saves is the
// seek (and its system call) a small read would cost.
constexpr long kWindow = 4096;
constexpr long kSmallRead = kWindow / 8;

bool read_at(FileSource& s, long long pos, size_t size, unsigned char* out,
             size_t& got) {
  if (!platform::seek64(s.file, s.offset + pos, SEEK_SET)) return false;
  got = std::fread(out, 1, size, s.file);
  return true;
}

// Serves a small read from the window, reading the window anew from `pos`
// when the range is not in it. `served` false: the window cannot be had, and
// the caller reads directly. Served, the answer says whether the bytes were
// there.
bool window_read(FileSource& s, long long pos, long len, unsigned char* buf,
                 bool& served) {
  served = false;
  const int64_t end = s.window_pos + int64_t(s.window.size());
  if (s.window.empty() || pos < s.window_pos || pos + len > end) {
    const size_t want = size_t(std::min<long long>(kWindow, s.length - pos));
    try {
      s.window.reserve(size_t(kWindow));
    } catch (const std::exception&) {
      return true;
    }
    s.window.resize(want);
    size_t got = 0;
    const bool ok = read_at(s, pos, want, s.window.data(), got);
    s.window.resize(ok ? got : 0);
    s.window_pos = pos;
    if (s.window.size() < size_t(len)) {
      served = true;
      return false;
    }
  }
  std::memcpy(buf, s.window.data() + (pos - s.window_pos), size_t(len));
  served = true;
  return true;
}

}  // namespace

int MkvReader::Read(long long pos, long len, unsigned char* buf) {
  if (!source || !source->file || pos < 0 || len < 0 || !buf) return -1;
  // A range running past the end of the stream is refused whole.
  if (pos > source->length || len > source->length - pos) return -1;
  std::lock_guard<std::mutex> guard(source->io_lock);
  if (len <= kSmallRead) {
    bool served = false;
    const bool ok = window_read(*source, pos, len, buf, served);
    if (served) return ok ? 0 : -1;
  }
  const size_t wanted = static_cast<size_t>(len);
  size_t got = 0;
  return read_at(*source, pos, wanted, buf, got) && got == wanted ? 0 : -1;
}

int MkvReader::Length(long long* total, long long* available) {
  if (!source || !total || !available) return -1;
  *total = source->length;
  *available = source->length;
  return 0;
}

MkvReader::~MkvReader() = default;

}  // namespace lumo

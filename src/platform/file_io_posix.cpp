#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/utf8.h"

namespace lumo::platform {

std::FILE* open_for_reading(const std::string& utf8_path) {
  // The same strictness as the Windows conversion, though the path is used
  // as it is here.
  if (!is_well_formed_utf8(utf8_path)) return nullptr;
  // Non-blocking, so that a FIFO cannot stall the caller before it is refused.
  const int fd = ::open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

bool seek64(std::FILE* file, int64_t position, int whence) {
  return ::fseeko(file, static_cast<off_t>(position), whence) == 0;
}

int64_t tell64(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

}  // namespace lumo::platform

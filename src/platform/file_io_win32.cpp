// Windows file access: paths arrive as UTF-8 and are opened by their UTF-16
// form, so names outside the ANSI code page (e.g. "é") open too.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/file_io.h"

namespace lumo::platform {

namespace {

// Strict conversion: any malformed UTF-8 sequence fails instead of becoming
// U+FFFD, so a bad name can never open some other file.
bool utf8_to_wide(const std::string& utf8, std::wstring* wide) {
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                        utf8.c_str(), -1, nullptr, 0);
  if (count <= 0) return false;
  wide->assign(static_cast<size_t>(count), L'\0');
  const int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                          utf8.c_str(), -1, &(*wide)[0], count);
  if (written <= 0) return false;
  wide->resize(static_cast<size_t>(written) - 1);  // drop the converted NUL
  return true;
}

bool is_regular(std::FILE* file) {
  struct _stati64 info;
  if (_fstati64(_fileno(file), &info) != 0) return false;
  return (info.st_mode & _S_IFMT) == _S_IFREG;
}

}  // namespace

std::FILE* open_for_reading(const std::string& utf8_path) {
  std::wstring wide;
  if (!utf8_to_wide(utf8_path, &wide)) return nullptr;
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
  if (file == nullptr) return nullptr;
  if (!is_regular(file)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool seek64(std::FILE* file, int64_t position, int whence) {
  return _fseeki64(file, position, whence) == 0;
}

int64_t tell64(std::FILE* file) { return _ftelli64(file); }

}  // namespace lumo::platform

// Files, the one place where Windows and other systems differ for sources.
#ifndef LUMO_PLATFORM_FILE_IO_H
#define LUMO_PLATFORM_FILE_IO_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumo::platform {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Opens a regular file by its UTF-8 path for binary reading. The path must be
// well-formed UTF-8; directories and other non-regular files are refused.
std::FILE* open_for_reading(const std::string& utf8_path);

// 64-bit seek (SEEK_SET or SEEK_END) and tell; false / -1 on failure.
bool seek64(std::FILE* file, int64_t position, int whence);
int64_t tell64(std::FILE* file);

}  // namespace lumo::platform

#endif

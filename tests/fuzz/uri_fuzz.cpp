// libFuzzer target: any bytes as a URI. Properties of the URI rules, the
// percent decoding and the UTF-8 check, and the exported open, which must
// answer exactly what the file system says about the path it names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "lumo.h"
#include "platform/uri.h"
#include "platform/utf8.h"

namespace {

// Aborting is what makes the fuzzer keep the input, so only its length is printed.
void check(bool ok, const char* what, std::string_view input) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s (input of %zu bytes)\n", what,
               input.size());
  std::abort();
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Decodes code point by code point and judges each one by its value, the
// opposite route to the library's table of lead and second bytes.
bool reference_well_formed(std::string_view s) {
  // The smallest code point that needs each number of continuation bytes; entry 0 is not used, as
  // ASCII is handled earlier.
  static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t lead = static_cast<uint8_t>(s[i]);
    size_t more;
    uint32_t cp;
    if (lead < 0x80) {
      i += 1;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      // Keeps the lead byte's payload bits, and each continuation byte adds six more: C3 A9 gives
      // 3, then (3 << 6) | 0x29 = 0xE9.
      more = 1, cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, cp = lead & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before any byte beyond it is read.
    if (s.size() - i - 1 < more) return false;
    for (size_t k = 1; k <= more; ++k) {
      const uint8_t c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (cp < kSmallest[more]) return false;          // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // surrogate
    if (cp > 0x10FFFF) return false;
    i += more + 1;
  }
  return true;
}

void check_uri(std::string_view uri) {
  // Converting with both separators shows that the choice affects only slashes: the refusals, the
  // length and every other byte must match.
  const std::optional<std::string> win = lumo::uri_to_path(uri, '\\');
  const std::optional<std::string> posix = lumo::uri_to_path(uri, '/');
  check(win.has_value() == posix.has_value(), "separator changes refusal", uri);
  const bool file_uri = starts_with(uri, "file://");
  if (!file_uri && uri.find("://") != std::string_view::npos)
    check(!posix, "another scheme accepted", uri);
  if (!posix) return;
  check(!posix->empty(), "empty path accepted", uri);
  check(posix->size() <= uri.size(), "path longer than its URI", uri);
  check(win->size() == posix->size(), "separators change the length", uri);
  for (size_t i = 0; i < posix->size(); ++i) {
    const char want = (*posix)[i] == '/' ? '\\' : (*posix)[i];
    check((*win)[i] == want, "a slash left or another byte changed", uri);
  }
  if (file_uri) {
    check(posix->size() <= uri.size() - 7, "scheme kept", uri);
  } else {
    check(!starts_with(uri, "jar:") && !starts_with(uri, "content"),
          "jar: or content accepted", uri);
    check(*posix == uri, "a plain path was changed", uri);
  }
}

// Escapes % and every odd byte and leaves the even ones raw, so one text mixes both forms. Bit 1
// picks the case of the digits: 'm' (0x6D) becomes %6D, 'o' (0x6F) becomes %6f and 'n' stays as it
// is.
std::string encode(std::string_view bytes) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  std::string out;
  for (char ch : bytes) {
    const uint8_t b = static_cast<uint8_t>(ch);
    if (ch != '%' && (b & 1) == 0) {
      out.push_back(ch);
      continue;
    }
    const char* digits = (b & 2) ? kLower : kUpper;
    out.push_back('%');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

void check_percent(std::string_view text) {
  const std::string decoded = lumo::percent_decode(text);
  check(decoded.size() <= text.size(), "decoding grew", text);
  // Each decoded escape turns three bytes into one, so the length can only drop by twos.
  check((text.size() - decoded.size()) % 2 == 0, "decoding ate an odd count",
        text);
  if (text.find('%') == std::string_view::npos)
    check(decoded == text, "text without % changed", text);
  // The text is encoded first because an arbitrary input may hold broken escapes, which say
  // nothing about a round trip.
  check(lumo::percent_decode(encode(text)) == text, "round trip", text);
}

void check_utf8(std::string_view text) {
  check(lumo::is_well_formed_utf8(text) == reference_well_formed(text),
        "UTF-8 check disagrees with the reference decoder", text);
}

// Only paths that stay inside the fuzzer's own empty folder reach the open:
// relative, with no ".." component (the folder holds no links).
bool confined(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Compares whole components, so "a/../b" is rejected but a file named "..." is not.
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

int work_fd = -1;
int home_fd = -1;

// The open runs inside the work folder; everything else (the corpus, new
// units, logs) stays relative to the folder the fuzzer was started in.
int open_in_work_dir(const std::string& uri) {
  if (::fchdir(work_fd) != 0) std::abort();
  const int rc = lumo_source_open_from_uri(uri.c_str(), 0, 0, 0);
  // Failing to return is fatal, since the fuzzer's own relative paths would then land in the work
  // folder.
  if (::fchdir(home_fd) != 0) std::abort();
  return rc;
}

bool is_regular_in_work_dir(const std::string& path) {
  struct stat info;
  return ::fstatat(work_fd, path.c_str(), &info, 0) == 0 &&
         S_ISREG(info.st_mode);
}

void check_open(std::string_view data) {
  // The library sees the bytes up to the first NUL.
  const std::string uri(data.data(), strnlen(data.data(), data.size()));
  const std::optional<std::string> path = lumo::uri_to_path(uri, '/');
  if (path && !confined(*path)) return;
  const int rc = open_in_work_dir(uri);
  if (!path) {
    check(rc == ERR_SOURCE_BAD_URI, "refused URI not -10113", data);
    return;
  }
  // A decoded path can contain a NUL, from %00. That test must come first, because c_str() would
  // end there and the lookup would ask about a different file.
  const bool regular = path->find('\0') == std::string::npos &&
                       reference_well_formed(*path) &&
                       is_regular_in_work_dir(*path);
  if (regular) {
    check(rc >= 0, "a regular file did not open", data);
    // Closed at once, so sources do not pile up over the many inputs of one process.
    check(lumo_source_close(rc) == OK, "close of the new source", data);
  } else {
    check(rc == ERR_SOURCE_OPEN_FAILED, "no file, yet not -10106", data);
  }
}

std::string work_dir;

const char* const kFiles[] = {"a.webm", "d/b.webm", "\xC3\xA9.webm", "%41",
                              "a b"};

void remove_work_dir() {
  // The files go first, because a folder can be removed only when it is empty.
  for (const char* name : kFiles) ::unlinkat(work_fd, name, 0);
  ::unlinkat(work_fd, "fifo", 0);
  ::unlinkat(work_fd, "d", AT_REMOVEDIR);
  ::rmdir(work_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/lumo-uri-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (!::mkdtemp(pattern.data())) {
    std::perror("uri_fuzz: work folder");
    std::abort();
  }
  work_dir = pattern;
  work_fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Taken before any change of folder, so it still means the place the fuzzer was started in.
  home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (work_fd < 0 || home_fd < 0) std::abort();
  std::atexit(remove_work_dir);
  ::mkdirat(work_fd, "d", 0700);
  for (const char* name : kFiles) {
    const int fd =
        ::openat(work_fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, "not a video", 11) != 11) std::abort();
    ::close(fd);
  }
  ::mkfifoat(work_fd, "fifo", 0600);  // refused, and without blocking
  // Opened once for the whole process; the inputs share this library state.
  lumo_open(1, 1, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same bytes go through all four checks. The first three see them whole, NULs included; only
  // check_open cuts them short.
  check_uri(text);
  check_percent(text);
  check_utf8(text);
  check_open(text);
  return 0;
}

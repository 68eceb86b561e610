/*
 * Turns a file URI or a plain path into a path string. uri_to_path strips the scheme and passes
 * the rest to file_uri_path, which drops a localhost prefix and the slash before a drive letter,
 * then percent-decodes. Text without the scheme is taken as it stands, undecoded. Separators are
 * replaced last on both routes.
 */
#include "platform/uri.h"

#include <cctype>
#include <cstdlib>

namespace lumo {
namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kLocalhost = "localhost/";

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads two bytes the way strtol(.., 16) does; true only when both are taken.
bool read_hex_pair(char first, char second, uint8_t& value) {
  const char text[3] = {first, second, '\0'};
  char* end = nullptr;
  const long number = std::strtol(text, &end, 16);
  if (end != text + 2) return false;
  // strtol takes a sign as well: "-1" reads as -1 and is stored as 0xFF.
  value = static_cast<uint8_t>(number & 0xFF);
  return true;
}

std::string file_uri_path(std::string_view rest) {
  if (starts_with(rest, kLocalhost)) rest.remove_prefix(kLocalhost.size());
  // "/C:/x" names a drive; the slash before the letter is not part of it.
  if (rest.size() >= 3 && rest[0] == '/' && is_ascii_letter(rest[1]) &&
      rest[2] == ':') {
    rest.remove_prefix(1);
  }
  return percent_decode(rest);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t value = 0;
    // A percent sign without two readable bytes after it is copied literally. Output is not
    // scanned again, so "%2541" gives "%41".
    if (text[i] == '%' && text.size() - i >= 3 &&
        read_hex_pair(text[i + 1], text[i + 2], value)) {
      out.push_back(static_cast<char>(value));
      i += 3;
    } else {
      out.push_back(text[i]);
      i += 1;
    }
  }
  return out;
}

std::optional<std::string> uri_to_path(std::string_view uri, char separator) {
  std::string path;
  if (starts_with(uri, kFileScheme)) {
    path = file_uri_path(uri.substr(kFileScheme.size()));
  } else {
    if (uri.find("://") != std::string_view::npos) return std::nullopt;
    if (starts_with(uri, "jar:") || starts_with(uri, "content")) {
      return std::nullopt;
    }
    path = std::string(uri);
  }
  // Runs after decoding, so a slash written as %2F becomes the separator too.
  for (char& c : path) {
    if (c == '/') c = separator;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace lumo

// Turning a URI into a file path.
#ifndef LUMO_PLATFORM_URI_H
#define LUMO_PLATFORM_URI_H

#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// One left-to-right pass of %XX decoding.
std::string percent_decode(std::string_view text);

// The path named by a "file://" URI or a plain path, with every "/" replaced
// by `separator`; nothing for another scheme or an empty path.
std::optional<std::string> uri_to_path(std::string_view uri, char separator);

}  // namespace lumo

#endif

#ifndef LUMO_PLATFORM_UTF8_H
#define LUMO_PLATFORM_UTF8_H

#include <string_view>

namespace lumo {

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence.
bool is_well_formed_utf8(std::string_view text);

}  // namespace lumo

#endif

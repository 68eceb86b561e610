#include "platform/utf8.h"

#include <cstdint>

namespace lumo {
namespace {

// Length of the sequence that starts with `lead`, 0 when it cannot start one.
int sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The allowed range of the second byte, which rules out overlong forms,
// surrogates and code points above U+10FFFF.
bool second_byte_ok(uint8_t lead, uint8_t second) {
  uint8_t low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return second >= low && second <= high;
}

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_well_formed_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    const int length = sequence_length(lead);
    if (length == 0 || text.size() - i < static_cast<size_t>(length)) {
      return false;
    }
    if (length > 1 &&
        !second_byte_ok(lead, static_cast<uint8_t>(text[i + 1]))) {
      return false;
    }
    for (int k = 2; k < length; ++k) {
      if (!is_continuation(static_cast<uint8_t>(text[i + k]))) return false;
    }
    i += static_cast<size_t>(length);
  }
  return true;
}

}  // namespace lumo

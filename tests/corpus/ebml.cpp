/*
 * Builds EBML elements by appending bytes to a caller's buffer. An element's size comes before its
 * payload, so the payload is finished in its own buffer before put_element copies it in behind the
 * id and size. The typed writers turn a value into big-endian bytes and end in put_element.
 * simple_block returns a bare payload, which the caller still has to wrap in an element.
 */
#include "corpus/ebml.h"

#include <cstring>
#include <stdexcept>

namespace corpus {

void put_id(Bytes& out, uint32_t id) {
  // An id already carries its length marker in its top bits, so it is written as it stands: 0x4286
  // gives 42 86, and 0xA3 the single byte A3.
  int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(id >> (8 * i)));
}

void put_size(Bytes& out, uint64_t size) {
  int len = 1;
  // All-ones values are reserved for "unknown", hence the -1.
  while (len < 8 && size >= (uint64_t{1} << (7 * len)) - 1) ++len;
  // The marker bit sits just above the 7 * len value bits: 126 becomes FE, while 127 would be all
  // ones in one byte and becomes 40 7F.
  uint64_t coded = size | (uint64_t{1} << (7 * len));
  for (int i = len - 1; i >= 0; --i) out.push_back(uint8_t(coded >> (8 * i)));
}

void put_unknown_size(Bytes& out) {
  out.push_back(0x01);
  for (int i = 0; i < 7; ++i) out.push_back(0xFF);
}

void put_element(Bytes& out, uint32_t id, const Bytes& payload) {
  put_id(out, id);
  put_size(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

void put_uint(Bytes& out, uint32_t id, uint64_t value) {
  Bytes payload;
  // Zero still takes one byte, and stopping at 8 keeps the shift below the undefined 64.
  int bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  for (int i = bytes - 1; i >= 0; --i)
    payload.push_back(uint8_t(value >> (8 * i)));
  put_element(out, id, payload);
}

void put_float(Bytes& out, uint32_t id, double value) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof value, "64-bit double");
  std::memcpy(&bits, &value, sizeof bits);
  Bytes payload;
  for (int i = 7; i >= 0; --i) payload.push_back(uint8_t(bits >> (8 * i)));
  put_element(out, id, payload);
}

void put_string(Bytes& out, uint32_t id, const std::string& value) {
  put_element(out, id, Bytes(value.begin(), value.end()));
}

Bytes ebml_header() {
  Bytes body;
  put_uint(body, kEbmlVersion, 1);
  put_uint(body, kEbmlReadVersion, 1);
  put_uint(body, kEbmlMaxIdLength, 4);
  put_uint(body, kEbmlMaxSizeLength, 8);
  put_string(body, kDocType, "webm");
  put_uint(body, kDocTypeVersion, 2);
  put_uint(body, kDocTypeReadVersion, 2);
  Bytes out;
  put_element(out, kEbml, body);
  return out;
}

namespace {

void put_xiph_size(Bytes& out, size_t size) {
  // A byte under 255 ends the size, so 255 itself is written as 255, 0 and 600 as 255, 255, 90.
  for (; size >= 255; size -= 255) out.push_back(255);
  out.push_back(uint8_t(size));
}

// Signed EBML lace delta: the value biased by half the range of its length.
void put_signed_vint(Bytes& out, int64_t value) {
  for (int len = 1; len <= 8; ++len) {
    // With one byte the bias is 63, so deltas from -62 to 63 become 1 to 126 and an unchanged size
    // is written as BF.
    int64_t bias = (int64_t{1} << (7 * len - 1)) - 1;
    if (value > -bias && value <= bias) {
      put_size(out, uint64_t(value + bias));
      return;
    }
  }
  throw std::runtime_error("lace delta too large");
}

void put_lace_header(Bytes& out, Lacing lacing,
                     const std::vector<Bytes>& frames) {
  out.push_back(uint8_t(frames.size() - 1));
  // The last frame's size isn't written: a reader gets it from what is left of the block. Fixed
  // lacing writes no sizes, it only checks them.
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    if (lacing == Lacing::kXiph) {
      put_xiph_size(out, frames[i].size());
    } else if (lacing == Lacing::kEbml) {
      if (i == 0) {
        put_size(out, frames[0].size());
      } else {
        put_signed_vint(
            out, int64_t(frames[i].size()) - int64_t(frames[i - 1].size()));
      }
    } else if (frames[i].size() != frames.back().size()) {
      throw std::runtime_error("fixed lacing needs frames of one size");
    }
  }
}

}  // namespace

void put_int(Bytes& out, uint32_t id, int64_t value) {
  Bytes payload;
  for (int shift = 56; shift >= 0; shift -= 8)
    payload.push_back(uint8_t(uint64_t(value) >> shift));
  put_element(out, id, payload);
}

Bytes simple_block(uint64_t track, int16_t relative_time, bool keyframe,
                   Lacing lacing, const std::vector<Bytes>& frames) {
  Bytes out;
  put_size(out, track);
  out.push_back(uint8_t(uint16_t(relative_time) >> 8));
  out.push_back(uint8_t(relative_time));
  // A key frame with EBML lacing gives 0x80 | 3 << 1 = 0x86.
  out.push_back(uint8_t((keyframe ? 0x80 : 0) | (int(lacing) << 1)));
  if (lacing != Lacing::kNone) put_lace_header(out, lacing, frames);
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

}  // namespace corpus

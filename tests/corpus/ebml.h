// A minimal EBML/Matroska element writer, enough to build WebM files that no
// muxer would write: odd lacings, missing elements, broken frames.
#ifndef LUMO_TESTS_CORPUS_EBML_H
#define LUMO_TESTS_CORPUS_EBML_H

#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

using Bytes = std::vector<uint8_t>;

// Element ids used by the corpus writer.
enum : uint32_t {
  kEbml = 0x1A45DFA3,
  kEbmlVersion = 0x4286,
  kEbmlReadVersion = 0x42F7,
  kEbmlMaxIdLength = 0x42F2,
  kEbmlMaxSizeLength = 0x42F3,
  kDocType = 0x4282,
  kDocTypeVersion = 0x4287,
  kDocTypeReadVersion = 0x4285,
  kSegment = 0x18538067,
  kInfo = 0x1549A966,
  kTimecodeScale = 0x2AD7B1,
  kDuration = 0x4489,
  kMuxingApp = 0x4D80,
  kWritingApp = 0x5741,
  kTracks = 0x1654AE6B,
  kTrackEntry = 0xAE,
  kTrackNumber = 0xD7,
  kTrackUid = 0x73C5,
  kTrackType = 0x83,
  kCodecId = 0x86,
  kCodecPrivate = 0x63A2,
  kCodecDelay = 0x56AA,
  kSeekPreRoll = 0x56BB,
  kDefaultDuration = 0x23E383,
  kFlagLacing = 0x9C,
  kVideo = 0xE0,
  kPixelWidth = 0xB0,
  kPixelHeight = 0xBA,
  kFrameRate = 0x2383E3,
  kAudio = 0xE1,
  kSamplingFrequency = 0xB5,
  kChannels = 0x9F,
  kCluster = 0x1F43B675,
  kTimecode = 0xE7,
  kSimpleBlock = 0xA3,
  kCues = 0x1C53BB6B,
  kCuePoint = 0xBB,
  kCueTime = 0xB3,
  kCueTrackPositions = 0xB7,
  kCueTrack = 0xF7,
  kCueClusterPosition = 0xF1,
  kCueBlockNumber = 0x5378,
};

// Lacing kinds as stored in a block's flag bits 1-2.
enum class Lacing { kNone = 0, kXiph = 1, kFixed = 2, kEbml = 3 };

void put_id(Bytes& out, uint32_t id);
// Size as an EBML variable-length integer of the shortest length.
void put_size(Bytes& out, uint64_t size);
// The reserved all-ones 8-byte size: "unknown".
void put_unknown_size(Bytes& out);

void put_element(Bytes& out, uint32_t id, const Bytes& payload);
void put_uint(Bytes& out, uint32_t id, uint64_t value);
void put_float(Bytes& out, uint32_t id, double value);
void put_string(Bytes& out, uint32_t id, const std::string& value);

Bytes ebml_header();

// A SimpleBlock payload (track, relative time, flags, lace header, frames).
Bytes simple_block(uint64_t track, int16_t relative_time, bool keyframe,
                   Lacing lacing, const std::vector<Bytes>& frames);

}  // namespace corpus

#endif

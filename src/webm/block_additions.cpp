/*
 * Finds the alpha bytes belonging to a block by walking the cluster's elements again in the file
 * and matching the block's file position to the group that encloses it. The caller's cursor
 * remembers the next unvisited child, so ascending blocks continue the walk, while an earlier
 * block or another cluster restarts it. Inside the group the search goes down through
 * BlockAdditions and BlockMore to the payload, which is read into the caller's vector.
 */
#include "webm/block_additions.h"

#include "core/buffer.h"
#include "webm/ebml_walk.h"

namespace lumo {
namespace {

constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlockAdditions = 0x75A1;
constexpr uint32_t kBlockMore = 0xA6;
constexpr uint32_t kBlockAddId = 0xEE;
constexpr uint32_t kBlockAdditional = 0xA5;
constexpr uint64_t kAlphaAddId = 1;

// Falls back to the available length when the total is unknown (negative). A failed query gives 0,
// which leaves no room for a header, so the read that follows fails.
long long stream_end(mkvparser::IMkvReader& reader) {
  long long total = -1, available = -1;
  if (reader.Length(&total, &available) < 0) return 0;
  return total >= 0 ? total : available;
}

// Puts the cursor on the first child of the cluster.
bool start_cluster(mkvparser::IMkvReader& reader,
                   const mkvparser::Cluster& cluster, AdditionCursor& cursor) {
  // A cluster of unknown size is taken as reaching the end of the stream. The cursor is set only
  // after the header was read, so a failure leaves it as it was.
  EbmlElement header;
  if (!read_element(reader, cluster.m_element_start, stream_end(reader), header,
                    true)) {
    return false;
  }
  cursor.cluster = &cluster;
  cursor.pos = header.payload;
  cursor.end = header.payload + header.size;
  return true;
}

// The BlockAdditional of one BlockMore when its BlockAddID (1 when absent)
// is the alpha one.
bool alpha_of(mkvparser::IMkvReader& reader, const EbmlElement& more,
              EbmlElement& additional) {
  // Starts at the default, so an absent BlockAddID counts as alpha. One that is found but cannot
  // be read rejects this BlockMore.
  uint64_t add_id = kAlphaAddId;
  EbmlElement id;
  if (find_child(reader, more, kBlockAddId, id) &&
      !read_unsigned(reader, id, add_id)) {
    return false;
  }
  return add_id == kAlphaAddId &&
         find_child(reader, more, kBlockAdditional, additional);
}

// Takes the first BlockMore that carries alpha and ignores later ones, even if its payload is
// empty or unreadable. The vector is resized before the read, so its content counts only with
// kFound.
Addition read_from_group(mkvparser::IMkvReader& reader,
                         const EbmlElement& group, std::vector<uint8_t>& out) {
  EbmlElement additions;
  if (!find_child(reader, group, kBlockAdditions, additions))
    return Addition::kNone;
  const long long end = additions.payload + additions.size;
  for (long long pos = additions.payload; pos < end;) {
    EbmlElement more, additional;
    if (!read_element(reader, pos, end, more)) return Addition::kNone;
    pos = more.payload + more.size;
    if (more.id != kBlockMore || !alpha_of(reader, more, additional)) continue;
    if (additional.size <= 0) return Addition::kNone;
    if (!resize_buffer(out, static_cast<size_t>(additional.size)))
      return Addition::kNoMemory;
    const bool read =
        reader.Read(additional.payload, static_cast<long>(additional.size),
                    out.data()) == 0;
    return read ? Addition::kFound : Addition::kNone;
  }
  return Addition::kNone;
}

}  // namespace

Addition read_alpha_addition(mkvparser::IMkvReader& reader,
                             const mkvparser::Cluster& cluster,
                             const mkvparser::BlockEntry& entry,
                             AdditionCursor& cursor,
                             std::vector<uint8_t>& out) {
  if (entry.GetKind() != mkvparser::BlockEntry::kBlockGroup)
    return Addition::kNone;
  const mkvparser::Block* block = entry.GetBlock();
  if (!block) return Addition::kNone;
  const long long target = block->m_start;
  // The cursor only moves forward. Asking for the same block twice also restarts the cluster,
  // because the first search left the cursor behind that block's group.
  if ((cursor.cluster != &cluster || cursor.pos > target) &&
      !start_cluster(reader, cluster, cursor)) {
    return Addition::kNone;
  }
  while (cursor.pos <= target) {
    EbmlElement child;
    if (!read_element(reader, cursor.pos, cursor.end, child))
      return Addition::kNone;
    // Advances before the match, so the cursor ends behind the group whatever the read returns.
    // With a group payload at 110 of 90 bytes, the cursor moves to 200, and a block at 114 matches
    // as 110 <= 114 < 200.
    cursor.pos = child.payload + child.size;
    if (child.id == kBlockGroup && child.payload <= target &&
        target < cursor.pos) {
      return read_from_group(reader, child, out);
    }
  }
  return Addition::kNone;
}

}  // namespace lumo

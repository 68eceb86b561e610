// The alpha frame of a block: the BlockAdditional with BlockAddID 1 of the
// block group that holds the block. mkvparser does not keep additions.
#ifndef LUMO_WEBM_BLOCK_ADDITIONS_H
#define LUMO_WEBM_BLOCK_ADDITIONS_H

#include <cstdint>
#include <vector>

#include "mkvparser/mkvparser.h"

namespace lumo {

// Where the search for block groups stands inside a cluster, so that blocks
// taken in order cost one walk over the cluster in all.
struct AdditionCursor {
  const mkvparser::Cluster* cluster = nullptr;
  long long pos = 0;
  long long end = 0;  // of the cluster's payload
};

enum class Addition { kFound, kNone, kNoMemory };

// Reads the alpha frame of `entry` into `out`. kNone when the entry has none
// (a SimpleBlock, no addition with id 1, an empty one) or when the bytes do
// not make one (a length beyond its parent, a read that fails); kNoMemory
// when `out` could not hold it.
Addition read_alpha_addition(mkvparser::IMkvReader& reader,
                             const mkvparser::Cluster& cluster,
                             const mkvparser::BlockEntry& entry,
                             AdditionCursor& cursor, std::vector<uint8_t>& out);

}  // namespace lumo

#endif

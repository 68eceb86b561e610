// The differential tests' one loop: a corpus file played by twins under
// seeded random calls, compared after every call, and every picture of the
// second player against ffmpeg's.
#ifndef LUMO_TESTS_DIFFERENTIAL_CORPUS_TWINS_H
#define LUMO_TESTS_DIFFERENTIAL_CORPUS_TWINS_H

#include <cstdint>

#include "differential/twins.h"
#include "oracle/corpus_files.h"

namespace twins {

// Fails the running test at the first difference or wrong picture.
void expect_agreement(const oracle::CorpusEntry& entry, const Setup& setup,
                      uint32_t first_seed, uint32_t seeds, int steps);

}  // namespace twins

#endif

// The fuzz targets' input as a file that lives in memory only; the library
// opens it by path anew for every input, as it opens any file.
#ifndef LUMO_TESTS_FUZZ_MEMORY_FILE_H
#define LUMO_TESTS_FUZZ_MEMORY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "session.h"

namespace lumo_fuzz {

// Creates the file; aborts when it cannot. Returns its path.
std::string open_memory_file(const char* name);
// Makes the file hold exactly `data`; aborts when it cannot.
void write_memory_file(const uint8_t* data, size_t size);

// One fuzz input: written to the file and run by `run` with the script of
// its last bytes; any fault is printed and aborts, so the fuzzer keeps it.
using Runner = SessionReport (*)(const std::string& path, const uint8_t* script,
                                 size_t script_size);
void run_input(const std::string& path, const uint8_t* data, size_t size,
               Runner run);

}  // namespace lumo_fuzz

#endif

// The fuzz targets' input as a file that lives in memory only; the library
// opens it by path anew for every input, as it opens any file.
#ifndef LUMO_TESTS_FUZZ_MEMORY_FILE_H
#define LUMO_TESTS_FUZZ_MEMORY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo_fuzz {

// Creates the file; aborts when it cannot. Returns its path.
std::string open_memory_file(const char* name);
// Makes the file hold exactly `data`; aborts when it cannot.
void write_memory_file(const uint8_t* data, size_t size);

}  // namespace lumo_fuzz

#endif

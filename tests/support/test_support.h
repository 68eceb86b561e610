// Helpers shared by the test programs.
#ifndef LUMO_TESTS_SUPPORT_H
#define LUMO_TESTS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace lumo_test {

// The generated corpus folder (LUMO_CORPUS_DIR), with a trailing separator.
std::string corpus_dir();
// A corpus file's full path; the test fails when the file is missing.
std::string corpus_file(const std::string& name);
// A fresh, writable folder for this test program (LUMO_SCRATCH_DIR).
std::string scratch_dir();

std::vector<uint8_t> read_file(const std::string& path);
#if !defined(_WIN32)
// File descriptors this process holds now (a leak check for file handles).
int open_descriptors();
#endif
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Opens the context with roomy tables and closes it again on destruction.
struct OpenContext {
  explicit OpenContext(int sources = 8, int players = 8, int renderers = 8);
  ~OpenContext();
};

}  // namespace lumo_test

#endif

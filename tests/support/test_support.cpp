/*
 * Gives the test programs their folders, whole-file reads and writes, a descriptor count and a
 * scoped open context. Both folders come from the environment through one function that ends them
 * in a separator, so callers build paths by plain concatenation. Problems are reported as gtest
 * expectations, so a bad path shows up as a failure of the running test.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dirent.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lumo.h"

namespace lumo_test {
namespace {

std::string env_dir(const char* name) {
  const char* value = std::getenv(name);
  std::string dir = value ? value : ".";
  // An unset variable gives "./" and "/tmp/x" becomes "/tmp/x/". A variable set to an empty string
  // stays empty, so names then resolve against the working directory.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

}  // namespace

std::string corpus_dir() { return env_dir("LUMO_CORPUS_DIR"); }

#if !defined(_WIN32)
int open_descriptors() {
  int count = 0;
  // The count includes "." and ".." and the descriptor opendir itself holds, so only the
  // difference between two calls means anything.
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}
#endif
std::string scratch_dir() { return env_dir("LUMO_SCRATCH_DIR"); }

std::string corpus_file(const std::string& name) {
  std::string path = corpus_dir() + name;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << "corpus file missing: " << path;
  if (f) std::fclose(f);
  return path;
}

std::vector<uint8_t> read_file(const std::string& path) {
  // Names are UTF-8 on every platform, also where narrow paths are not.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(std::filesystem::u8path(path),
                    std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

OpenContext::OpenContext(int sources, int players, int renderers) {
  // An open context would answer ERR_ALREADY_OPEN and keep its old tables, so it is closed first.
  lumo_close();
  EXPECT_EQ(lumo_open(sources, players, renderers), OK);
}

OpenContext::~OpenContext() { lumo_close(); }

}  // namespace lumo_test

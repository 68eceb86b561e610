/*
 * Feeds each fuzz input through one reused in-memory file and aborts when the session reports a
 * fault. open_memory_file() must come first, since writing uses the descriptor it stores, which
 * also keeps the returned path valid. Inputs must run one at a time, as each overwrites the last.
 */
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace lumo_fuzz {
namespace {

int memory_file = -1;

}  // namespace

std::string open_memory_file(const char* name) {
  memory_file = ::memfd_create(name, MFD_CLOEXEC);
  if (memory_file < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  return "/proc/self/fd/" + std::to_string(memory_file);
}

void write_memory_file(const uint8_t* data, size_t size) {
  // Drops the tail that a longer earlier input would leave behind.
  if (::ftruncate(memory_file, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(memory_file, data + done, size - done,
                               static_cast<off_t>(done));
    if (n <= 0) std::abort();
    // pwrite may store fewer bytes than asked, so go on from there.
    done += static_cast<size_t>(n);
  }
}

void run_input(const std::string& path, const uint8_t* data, size_t size,
               Runner run) {
  write_memory_file(data, size);
  const uint8_t* script = nullptr;
  size_t script_size = 0;
  script_of(data, size, &script, &script_size);
  const SessionReport report = run(path, script, script_size);
  if (report.faults.empty()) return;
  for (const std::string& fault : report.faults)
    std::fprintf(stderr, "session fault: %s\n", fault.c_str());
  std::abort();
}

}  // namespace lumo_fuzz

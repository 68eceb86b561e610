// libFuzzer target: any bytes, as a file, played through a scripted session
// (session.h); the input's last bytes choose the script. Any broken
// expectation aborts, so the fuzzer keeps the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session.h"

namespace {

int memory_file = -1;
std::string memory_path;

bool write_input(const uint8_t* data, size_t size) {
  if (::ftruncate(memory_file, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(memory_file, data + done, size - done,
                               static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A file that lives in memory only; the library opens it by path anew for
  // every input, as it opens any file.
  memory_file = ::memfd_create("lumo-fuzz-input", MFD_CLOEXEC);
  if (memory_file < 0) {
    std::perror("player_fuzz: memfd_create");
    std::abort();
  }
  memory_path = "/proc/self/fd/" + std::to_string(memory_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!write_input(data, size)) std::abort();
  const uint8_t* script = nullptr;
  size_t script_size = 0;
  lumo_fuzz::script_of(data, size, &script, &script_size);
  const lumo_fuzz::SessionReport report =
      lumo_fuzz::run_session(memory_path, script, script_size);
  if (report.faults.empty()) return 0;
  for (const std::string& fault : report.faults)
    std::fprintf(stderr, "session fault: %s\n", fault.c_str());
  std::abort();
}

// libFuzzer target: any bytes, as a file, played through a scripted session
// (session.h); the input's last bytes choose the script and its first script
// byte the extensions. Any broken expectation aborts, so the fuzzer keeps
// the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "session.h"

namespace {

std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  path = lumo_fuzz::open_memory_file("lumo-fuzz-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumo_fuzz::write_memory_file(data, size);
  const uint8_t* script = nullptr;
  size_t script_size = 0;
  lumo_fuzz::script_of(data, size, &script, &script_size);
  const lumo_fuzz::SessionReport report = lumo_fuzz::run_session(
      path, script, script_size, lumo_fuzz::options_of(script, script_size));
  if (report.faults.empty()) return 0;
  for (const std::string& fault : report.faults)
    std::fprintf(stderr, "session fault: %s\n", fault.c_str());
  std::abort();
}

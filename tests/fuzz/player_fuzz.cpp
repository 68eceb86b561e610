// libFuzzer target: any bytes, as a file, played through a scripted session
// (session.h); the input's last bytes choose the script and its first script
// byte the extensions. Any broken expectation aborts, so the fuzzer keeps
// the input.
#include <cstdint>
#include <string>

#include "memory_file.h"
#include "session.h"

namespace {

std::string path;

lumo_fuzz::SessionReport run(const std::string& file, const uint8_t* script,
                             size_t script_size) {
  return lumo_fuzz::run_session(file, script, script_size,
                                lumo_fuzz::options_of(script, script_size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  path = lumo_fuzz::open_memory_file("lumo-fuzz-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumo_fuzz::run_input(path, data, size, run);
  return 0;
}

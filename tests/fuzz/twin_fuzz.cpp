// libFuzzer target: any bytes, as a file, played by two players at once, one
// with the default behaviour and one with fast seeking and, as the input
// says, decode-ahead (twin_session.h); the input's last bytes choose the
// calls. A difference the damage does not excuse aborts, so the fuzzer keeps
// the input.
#include <cstdint>
#include <string>

#include "memory_file.h"
#include "twin_session.h"

namespace {

std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  path = lumo_fuzz::open_memory_file("lumo-twin-fuzz-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumo_fuzz::run_input(path, data, size, lumo_fuzz::run_twin_session);
  return 0;
}

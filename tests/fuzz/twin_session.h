// The differential half of fuzzing: a file played by two players at once,
// one with the default behaviour and one with extensions that promise the
// same pictures, the input's last bytes choosing the calls.
#ifndef LUMO_TESTS_FUZZ_TWIN_SESSION_H
#define LUMO_TESTS_FUZZ_TWIN_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "session.h"

namespace lumo_fuzz {

// Any difference is a fault, but only until either player meets a packet
// that gives no picture: on a damaged file the extensions may skip the
// damage and show the later, correct pictures sooner.
SessionReport run_twin_session(const std::string& path, const uint8_t* script,
                               size_t script_size);

}  // namespace lumo_fuzz

#endif

// One scripted playback session over a file: the sequence of exported calls
// that both fuzz targets' file half and the regression replay run, with the
// checks that decide whether the library behaved.
#ifndef LUMO_TESTS_FUZZ_SESSION_H
#define LUMO_TESTS_FUZZ_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo_fuzz {

// How many trailing bytes of an input choose the script. They stay part of
// the file, so a real WebM file is still a valid input as it is.
inline constexpr size_t kScriptBytes = 24;

struct SessionReport {
  bool player_opened = false;
  int pictures_uploaded = 0;        // render events that uploaded a picture
  std::vector<std::string> faults;  // every broken expectation, in order
};

// The extensions the session's player runs with, switched on right after it
// opens.
struct SessionOptions {
  bool fast_seek = false;
  int decode_ahead = 0;
  int decode_threads = 1;
  double rate = 1.0;  // the playback rate
  bool async_seek = false;
};

// Opens `path` as a source, a player with autoplay and a renderer on the
// stand-in engine, then runs a fixed prologue, the steps chosen by `script`
// and a fixed epilogue, and closes everything. The engine is loaded and
// unloaded inside, so no other FakeEngine may exist during the call.
SessionReport run_session(const std::string& path, const uint8_t* script,
                          size_t script_size,
                          const SessionOptions& options = SessionOptions());

// The options a script's first byte asks for.
SessionOptions options_of(const uint8_t* script, size_t script_size);

// The script bytes of a whole input: its last kScriptBytes bytes.
void script_of(const uint8_t* data, size_t size, const uint8_t** script,
               size_t* script_size);

}  // namespace lumo_fuzz

#endif

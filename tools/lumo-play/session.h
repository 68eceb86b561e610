// One run of the main job: load the plug-in into a stand-in engine, open the
// stream, and tick, render and read back until the stream ends.
#ifndef LUMO_PLAY_SESSION_H
#define LUMO_PLAY_SESSION_H

#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace lumo_play {

enum ExitCode {
  kExitOk = 0,
  kExitLibrary = 1,
  kExitUsage = 2,
  kExitNoPicture = 3,
  kExitOutput = 4
};

struct SessionResult {
  int exit_code = kExitOk;
  std::string message;  // why it failed; empty on success
  long pictures = 0;    // new pictures handed to the sinks
};

SessionResult run_session(const Options& options, const std::string& uri,
                          const std::vector<PictureSink*>& sinks);

}  // namespace lumo_play

#endif

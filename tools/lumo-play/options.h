// lumo-play's command line.
#ifndef LUMO_PLAY_OPTIONS_H
#define LUMO_PLAY_OPTIONS_H

#include <string>
#include <vector>

namespace lumo_play {

// A seek to `target` seconds once `at` seconds of play time have passed.
struct Seek {
  double target = 0;
  double at = 0;
};

struct Options {
  std::string input;  // file or URI; empty plays the built-in sample
  bool md5 = false;
  std::string y4m_path;
  std::string contact_sheet_path;
  double fps = 60;
  double start = 0;
  std::vector<Seek> seeks;
  bool loop = false;
  double duration = -1;  // play-time cap in seconds, negative for none
  bool help = false;
};

// Fills `options` from argv; on a usage error returns false with a message.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

const char* usage_text();

}  // namespace lumo_play

#endif

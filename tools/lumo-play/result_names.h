// Names of the library's result codes, for messages a person reads.
#ifndef LUMO_PLAY_RESULT_NAMES_H
#define LUMO_PLAY_RESULT_NAMES_H

#include <string>

namespace lumo_play {

// "ERR_SOURCE_BAD_URI (-10113)", or "unknown result (-42)".
std::string describe_result(int code);

}  // namespace lumo_play

#endif

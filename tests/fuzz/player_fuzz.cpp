// libFuzzer target: any bytes, opened as a WebM file and played to the end
// with seeks and a loop, must give result codes, never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "lumo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      "/dev/shm/lumo-fuzz-" + std::to_string(getpid()) + ".webm";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  lumo_open(1, 1, 1);
  const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  const int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, true, 0);
  if (player >= 0) {
    for (int i = 0; i < 40; ++i) lumo_update(0.05);
    lumo_player_time(player, 0.5);
    lumo_player_time(player, 0.1);
    lumo_player_set_loop(player, false);
    for (int i = 0; i < 40 && lumo_player_state(player) == PLAYER_PLAYING; ++i)
      lumo_update(0.1);
  }
  lumo_close();
  return 0;
}

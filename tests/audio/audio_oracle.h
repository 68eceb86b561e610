// The sound fixtures of the corpus (audio.txt), ffmpeg's decodes of them, and
// what the sound tests share: draining a player's sound the way a test wants
// it, and comparing two runs of samples.
#ifndef LUMO_TESTS_AUDIO_AUDIO_ORACLE_H
#define LUMO_TESTS_AUDIO_AUDIO_ORACLE_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace audio_oracle {

// One line of audio.txt.
struct AudioEntry {
  std::string file;
  std::string codec;  // "opus", "vorbis" or "-"
  int rate = 0;
  int channels = 0;
  double first_time = 0;  // of the first sample ffmpeg decodes
  std::string oracle;     // raw 32-bit float, interleaved
  std::string expect;     // "play", "truncated" or "none"
};
std::ostream& operator<<(std::ostream& out, const AudioEntry& entry);

std::vector<AudioEntry> audio_entries(const std::string& expect);
AudioEntry audio_entry(const std::string& file);
std::vector<float> read_f32(const std::string& corpus_name);

// Ticks the player `ticks` times by `dt`, and after each tick reads all the
// sound there is, in reads of `chunk` frames; answers the sound frames in
// the order they were handed out.
std::vector<float> tick_and_drain(int player, int channels, double dt,
                                  int ticks, int chunk = 256);

// The largest absolute difference and the ratio of signal to difference (dB)
// of `frames` frames of `a` and `b`.
struct Difference {
  double max_abs = 0;
  double snr_db = 0;
};
Difference difference(const float* a, const float* b, size_t samples);

// Opens a source and a player (no autoplay) on a corpus file.
int open_player(const std::string& file, bool loop = false);

}  // namespace audio_oracle

#endif

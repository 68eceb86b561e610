// A player's sound played out on a simulated steady clock: ticks at the
// script's pace and reads at the audio thread's, in time order, with the
// hitches and transport calls a test puts in; and where in the stream each
// read's sound lies, found in ffmpeg's decode of the noise fixture.
#ifndef LUMO_TESTS_AUDIO_TIMELINE_H
#define LUMO_TESTS_AUDIO_TIMELINE_H

#include <functional>
#include <limits>
#include <vector>

namespace timeline {

inline constexpr int kRate = 48000;
inline constexpr int kRead = 1024;  // frames a read, as the engine's callback

// Puts the simulated clock in the library's place while it lives.
struct SimulatedClock {
  SimulatedClock();
  ~SimulatedClock();
  static double now();
  static void set(double seconds);
};

// One read: when (seconds since the timeline's start), the sound frames it
// handed out, and where its sound lies against the player's clock then
// (seconds, positive: the sound is ahead; NaN where it was not looked for or
// not found).
struct Read {
  double at = 0;
  int sound = 0;
  double offset = std::numeric_limits<double>::quiet_NaN();
  bool looked = false;  // whether it was looked for
};

struct Options {
  double tick = 1.0 / 60;  // seconds between ticks
  double reader_pace = 1;  // the reader's frames per second / kRate
  // Whether a tick is made at time t (a hitch: none for a while); the tick
  // after a gap gets the whole gap as its dt.
  std::function<bool(double t)> ticks = [](double) { return true; };
  // Whether the tick at time t comes with dt 0 (the engine paused); the
  // tick after it gets only the time since it.
  std::function<bool(double t)> still = [](double) { return false; };
  int locate_every = 1;  // reads between two that are located
  // The stream's duration for a looping player: located sound is taken
  // modulo it (0: no loop).
  double lap = 0;
};

// The noise fixture's sound as ffmpeg decodes it.
const std::vector<float>& noise_oracle();

// Where the run of `frames` frames lies in the noise oracle (stream
// seconds), searched within 30 ms of `guess`; NaN when nothing there is
// like it.
double locate(const float* run, int frames, double guess);

// Where the player's clock stands now: as its last tick left it, run on
// since while it plays (and that tick moved it).
double clock_now(int player);

// Plays the timeline from now for `seconds`. `clock` says where the
// player's clock stands at time t (what the sound should be at), `between`
// runs before each event (for transport calls at chosen times).
std::vector<Read> play(int player, double seconds, const Options& options,
                       const std::function<double(double t)>& clock,
                       const std::function<void(double t)>& between = {});

// Waits until the player's worker has filled its ring (as it does between
// two real reads).
void settle(int player);

}  // namespace timeline

#endif

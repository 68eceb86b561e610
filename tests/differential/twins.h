// Two players on one file, one with the default behaviour and one with
// extensions switched on, driven by the same calls and compared after each:
// every extension that promises the same pictures is held to it here.
#ifndef LUMO_TESTS_DIFFERENTIAL_TWINS_H
#define LUMO_TESTS_DIFFERENTIAL_TWINS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/fake_engine.h"

namespace twins {

// The extensions of the second player.
struct Setup {
  bool fast_seek = false;
  int decode_ahead = 0;
  int decode_threads = 1;
  bool alpha = false;  // on both players: their alpha planes are compared too
  double rate = 1.0;   // on both players: the playback rate
  // Asynchronous seeks: every call is compared once the subject's seek is
  // over. A fraction seek is then a seek to the fraction's time, and a play
  // from the end a seek to 0 before the play: the reference makes those.
  bool async_seek = false;
};

enum class Call {
  kTick,
  kSeek,
  kFraction,
  kPlay,
  kPause,
  kStop,
  kLoop,
  kPauseAll,
  kResumeAll,
  kStopAll,
};

struct Step {
  Call call;
  double value = 0;  // dt, seconds, fraction, or loop (non-zero: on)
};

std::string describe(const Step& step);

// A seeded sequence of calls over a stream of `duration` seconds (0: none
// given) whose pictures lie at `times`: seeks backward and forward, to
// pictures and between them, to 0, to the end and beyond, fraction seeks,
// short and long ticks, plays, pauses, stops and loops.
std::vector<Step> random_script(uint32_t seed, int length, double duration,
                                const std::vector<double>& times);

class Twins {
 public:
  // Opens a source, the two players (no autoplay) and a renderer for each
  // with its own textures. The context must be open and the engine loaded.
  Twins(lumo_host::FakeEngine& engine, const std::string& path,
        const Setup& setup);
  ~Twins();
  Twins(const Twins&) = delete;
  Twins& operator=(const Twins&) = delete;

  bool opened() const { return opened_; }
  double duration() const;
  // Makes the call on both players, then a render event for each renderer;
  // returns what differs between them, empty when nothing does.
  std::string run(const Step& step);
  // The second player's picture: its time and the MD5 of its planes (empty
  // without a picture).
  double subject_frame_time() const;
  std::string subject_md5() const;
  // Either player has met a packet that gave no picture it could keep: a
  // damaged file, where skipping a stretch of it may show later pictures
  // sooner.
  bool any_packet_failed() const;

 private:
  struct Side {
    int player = -1;
    int renderer = -1;
    lumo_host::Texture* textures[3] = {};
  };
  int call(const Side& side, const Step& step);
  int reference_call(const Step& step);
  void wait_for_seek();
  void render(Side& side);
  std::string compare();

  lumo_host::FakeEngine& engine_;
  int source_ = -1;
  Side reference_;
  Side subject_;
  bool async_seek_ = false;
  bool opened_ = false;
};

}  // namespace twins

#endif

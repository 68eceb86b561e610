// Every allocation of a session with sound, made to fail in turn (once, and
// from then on): switching the sound on, ticks that decode, mix and
// resample, seeks, a loop, reads and the close. No call may crash, each
// answers its normal result or its failure code, nothing leaks, and sound
// switched on again afterwards is the sound of an untouched session.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "faults/failing_alloc.h"
#include "lumo.h"
#include "support/test_support.h"

namespace {

using failing_alloc::Mode;

template <typename Call>
int armed(Call&& call) {
  failing_alloc::Armed on;
  return call();
}

bool one_of(int value, std::initializer_list<int> ok) {
  for (int v : ok)
    if (v == value) return true;
  return false;
}

// Reads what a callback would after each tick; answers every frame read.
std::vector<float> reads(int player, int ticks, bool arm) {
  std::vector<float> out;
  float buffer[512 * 2];
  for (int i = 0; i < ticks; ++i) {
    const int r =
        arm ? armed([] { return lumo_update(0.02); }) : lumo_update(0.02);
    EXPECT_EQ(r, OK);
    for (int k = 0; k < 2; ++k) {
      const int n =
          armed([&] { return lumo_player_audio_read(player, buffer, 512); });
      EXPECT_TRUE(n == ERR_PLAYER_AUDIO_OFF || (n >= 0 && n <= 512)) << n;
      if (n > 0) out.insert(out.end(), buffer, buffer + 2 * n);
    }
  }
  return out;
}

// The session; answers the armed requests. `reference` receives the sound
// of the un-armed part at the end.
long run(const std::string& path, Mode mode, long nth,
         std::vector<float>* after) {
  lumo_test::OpenContext context;
  const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  const int p =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, true, 0.0);
  EXPECT_GE(p, 0);
  failing_alloc::start(mode, nth);
  const int on =
      armed([&] { return lumo_player_set_audio(p, true, 44100, 2); });
  // Out of memory answers what a bad handle answers; libvorbis reports a
  // failed allocation while it reads the headers as a bad header.
  EXPECT_TRUE(one_of(on, {OK, ERR_PLAYER_HANDLE, ERR_PLAYER_NO_AUDIO})) << on;
  EXPECT_EQ(armed([&] { return lumo_player_play(p); }), OK);
  reads(p, 10, true);
  EXPECT_EQ(armed([&] { return lumo_player_time(p, 0.4); }), OK);
  reads(p, 10, true);
  reads(p, 40, true);  // past the end: a loop
  EXPECT_EQ(armed([&] { return lumo_player_stop(p); }), OK);
  const long requests = failing_alloc::requests();
  // Un-armed: switched on again, the sound is an untouched session's.
  EXPECT_EQ(lumo_player_set_audio(p, true, 44100, 2), OK);
  EXPECT_EQ(lumo_player_play(p), OK);
  *after = reads(p, 20, false);
  armed([&] { return lumo_player_close(p); });
  armed([] {
    lumo_close();
    return 0;
  });
  return requests;
}

using failing_alloc::plan;

class AudioAllocFailure : public testing::TestWithParam<const char*> {};

TEST_P(AudioAllocFailure, EveryAllocationOfASessionWithSoundMayFail) {
  ASSERT_TRUE(failing_alloc::hooks_installed());
  const std::string path = lumo_test::corpus_file(GetParam());
  std::vector<float> reference, sound;
  run(path, Mode::kNever, 0, &reference);
  const long total = run(path, Mode::kNever, 0, &reference);
  ASSERT_GT(total, 0);
  ASSERT_FALSE(reference.empty());
  failing_alloc::forget_live();
  std::printf("%s: %ld allocations in a clean session\n", GetParam(), total);
  for (Mode mode : {Mode::kOnce, Mode::kFromNthOn}) {
    for (long n = 1; n <= total && !HasFailure(); ++n) {
      SCOPED_TRACE(plan(mode, n));
      run(path, mode, n, &sound);
      EXPECT_EQ(failing_alloc::live(), 0) << "armed allocations never freed";
      failing_alloc::forget_live();
      EXPECT_EQ(sound, reference);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, AudioAllocFailure,
                         testing::Values("a_opus_51_48k.webm",
                                         "a_vorbis_stereo_44k.webm"));

}  // namespace

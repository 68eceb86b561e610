/*
 * Turns script bytes into calls for a pair of players and reports the first difference between
 * them. run_twin_session loads the plugin, sets up the pair from the script's first byte, then
 * runs play, seven ticks and one step per script byte. Each step yields a text that is empty while
 * the two agree.
 */
#include "twin_session.h"

#include <cmath>
#include <limits>

#include "differential/twins.h"
#include "host/fake_engine.h"
#include "lumo.h"

namespace lumo_fuzz {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSteps[] = {0.0, 0.016, 0.033, 0.04, 0.1, 0.5, 2.0, kNaN};
constexpr double kSeekTimes[] = {0.0,  0.02, 0.0395, 0.0405, 0.1, 0.3,  0.5,
                                 0.75, 1.0,  1.5,    3.0,    1e9, -1.0, kNaN};
constexpr double kFractions[] = {0.0, 0.1, 0.25, 0.5, 0.75, 0.999, 1.0, 2.0};

template <typename T, size_t N>
T pick(const T (&table)[N], unsigned value) {
  return table[value % N];
}

twins::Step step_of(uint8_t byte) {
  using twins::Call;
  // The last decimal digit picks the call and the rest its argument: 23 is a fraction seek with
  // argument 2, to 0.25. Seeks take two digits, so they come up more often.
  const unsigned arg = byte / 10;
  switch (byte % 10) {
    case 0:
      return {Call::kTick, pick(kSteps, arg)};
    case 1:
    case 2:
      return {Call::kSeek, pick(kSeekTimes, arg)};
    case 3:
      return {Call::kFraction, pick(kFractions, arg)};
    case 4:
      return {Call::kPlay};
    case 5:
      return {arg & 1 ? Call::kPauseAll : Call::kPause};
    case 6:
      return {arg & 1 ? Call::kStopAll : Call::kStop};
    case 7:
      return {Call::kLoop, double(arg & 1)};
    case 8:
      return {Call::kResumeAll};
    default:
      return {Call::kTick, 0.04};
  }
}

}  // namespace

SessionReport run_twin_session(const std::string& path, const uint8_t* script,
                               size_t script_size) {
  SessionReport report;
  lumo_host::EngineOptions options;
  options.record_uploads = false;
  lumo_host::FakeEngine engine(options);
  UnityPluginLoad(engine.interfaces());
  if (lumo_open(1, 2, 2) != OK) report.faults.push_back("lumo_open");
  {
    // Fast seeking always; decode-ahead, decoder threads, asynchronous seeks
    // and the rate (on both players) as the script's first byte says.
    const SessionOptions asked = options_of(script, script_size);
    twins::Setup setup;
    setup.fast_seek = true;
    setup.decode_ahead = asked.decode_ahead;
    setup.decode_threads = asked.decode_threads;
    setup.rate = asked.rate;
    setup.async_seek = asked.async_seek;
    // The inner block ends the pair's life before lumo_close and the unloading of the plugin.
    twins::Twins t(engine, path, setup);
    report.player_opened = t.opened();
    // Steps 0 to 7 are fixed, so a fault at step 8 comes from script[0].
    for (size_t i = 0; t.opened() && i < script_size + 8; ++i) {
      // A prologue of play and ticks, then the script.
      const twins::Step s = i == 0  ? twins::Step{twins::Call::kPlay}
                            : i < 8 ? twins::Step{twins::Call::kTick, 0.04}
                                    : step_of(script[i - 8]);
      const std::string diff = t.run(s);
      // Once a packet has failed, differences are excused but the calls go on, so later steps
      // still exercise both players.
      if (!diff.empty() && !t.any_packet_failed()) {
        report.faults.push_back("step " + std::to_string(i) + " " +
                                twins::describe(s) + ": " + diff);
        // The players have parted, so later differences would only repeat this one.
        break;
      }
    }
  }
  lumo_close();
  UnityPluginUnload();
  return report;
}

}  // namespace lumo_fuzz

#include "audio/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/audio_ring.h"
#include "audio/ring_table.h"

namespace lumo::audio {
namespace {

int64_t frames_at(double seconds, int rate) {
  const double f = std::round(seconds * rate);
  constexpr double kMax = 9.0e18;
  if (!(f > -kMax)) return 0;
  return f < kMax ? static_cast<int64_t>(f) : static_cast<int64_t>(kMax);
}

long long ns_at(double seconds) {
  const double ns = seconds * 1e9;
  constexpr double kMax = 9.0e18;
  if (!(ns > 0)) return 0;
  return ns < kMax ? static_cast<long long>(ns) : static_cast<long long>(kMax);
}

size_t samples(int64_t frames, int channels) {
  return static_cast<size_t>(frames) * static_cast<size_t>(channels);
}

// Decoding starts again early enough for the codec to settle (the track's
// seek pre-roll, at least Opus's 80 ms, or a Vorbis packet or two before
// the one wanted) and throws away what comes before `time`.
void restart_decoding(Stream& st, AudioStream& s, double time) {
  const long long settle =
      s.track.codec == Codec::kOpus ? 80000000LL : 250000000LL;
  const long long back =
      std::max(s.track.seek_preroll_ns, settle) + s.track.codec_delay_ns;
  const long long at = ns_at(time);
  seek_audio_cursor(st, s.cursor, at > back ? at - back : 0);
  s.codec->reset(s.cursor.at_stream_start);
  s.end_of_sound = false;
  s.anchored = false;
  s.provisional = false;
  s.pre_skip_left = 0;
  s.pending_index = 0;
  s.pending_frames = 0;
  s.position = frames_at(time, s.codec->rate);
}

// The track's decoder, set up from its codec private data; null when that
// makes none.
std::unique_ptr<AudioCodec> make_codec(const TrackInfo& track) {
  const std::vector<uint8_t>& priv = track.codec_private;
  return track.codec == Codec::kOpus
             ? make_opus_codec(priv.data(), priv.size())
             : make_vorbis_codec(priv.data(), priv.size());
}

void mix_into(const MixMatrix& mix, const float* in, float* out,
              int64_t frames) {
  const size_t ic = static_cast<size_t>(mix.in_channels);
  const size_t oc = static_cast<size_t>(mix.out_channels);
  if (mix.identity) {
    std::memcpy(out, in, samples(frames, mix.in_channels) * sizeof(float));
    return;
  }
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const float* src = in + f * ic;
    float* dst = out + f * oc;
    for (size_t o = 0; o < oc; ++o) {
      float sum = 0;
      for (size_t i = 0; i < ic; ++i) sum += mix.m[o][i] * src[i];
      dst[o] = sum;
    }
  }
}

// A damaged packet can decode to anything, infinities and NaN included, and
// a header's gain can be absurd: nothing beyond twice full scale reaches the
// resampler (whose history a NaN would spoil for good) or the engine's mixer
// (the resampler's ringing can overshoot). Sound within it is left exactly
// as decoded.
void keep_in_range(float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (v[i] >= -kMaxSample && v[i] <= kMaxSample) continue;
    v[i] = v[i] > kMaxSample    ? kMaxSample
           : v[i] < -kMaxSample ? -kMaxSample
                                : 0.0f;
  }
}

enum class Decoded { kSound, kNothing, kStalled, kEnd };

// Where a packet's sound belongs: its block time (less the codec delay)
// when the sound so far is not contiguous with it, else right after it, so
// that the file's millisecond times cannot make the sound jitter.
void place_packet(AudioStream& s) {
  const int rate = s.codec->rate;
  if (s.packet.first_of_stream) s.pre_skip_left = s.codec->pre_skip;
  if (s.packet.timed) {
    const int64_t at = frames_at(
        static_cast<double>(s.packet.time_ns - s.track.codec_delay_ns) / 1e9,
        rate);
    const int64_t off =
        at > s.next_index ? at - s.next_index : s.next_index - at;
    if (!s.anchored || s.provisional || off > rate / 100) s.next_index = at;
    s.provisional = false;
  } else if (!s.anchored) {
    s.next_index = s.position;
  }
  s.anchored = true;
}

Decoded decode_next(Stream& st, AudioStream& s) {
  const Fetch fetch =
      fetch_audio_packet(st, s.track.number, s.cursor, s.packet);
  if (fetch == Fetch::kEnd) return Decoded::kEnd;
  if (fetch == Fetch::kFailed) return Decoded::kStalled;
  const int n = s.codec->decode(s.packet.data.data(), s.packet.data.size(),
                                s.decoded.data());
  if (n < 0) return Decoded::kNothing;
  place_packet(s);
  const int64_t start = s.next_index;
  s.next_index += s.codec->duration;
  if (s.codec->duration_guessed) s.provisional = true;
  if (n == 0) return Decoded::kNothing;
  int64_t first = std::min<int64_t>(s.pre_skip_left, n);
  s.pre_skip_left -= first;
  int64_t last = n;
  if (s.packet.discard_padding_ns > 0) {
    const int64_t trim = frames_at(
        static_cast<double>(s.packet.discard_padding_ns) / 1e9, s.codec->rate);
    last = std::max(first, n - std::min<int64_t>(trim, n));
  }
  int64_t index = start + first;
  if (index < s.position) {
    const int64_t late = std::min(last - first, s.position - index);
    first += late;
    index += late;
  }
  if (first >= last) return Decoded::kNothing;
  mix_into(s.mix, s.decoded.data() + samples(first, s.codec->channels),
           s.pending.data(), last - first);
  keep_in_range(s.pending.data(), samples(last - first, s.out_channels));
  s.pending_index = index;
  s.pending_frames = last - first;
  return Decoded::kSound;
}

// The next `want` frames of the track at its own rate in the output
// channels, silence where the file has no sound; a looping player's sound
// goes on from the start of the stream at the end of its duration.
int64_t next_input(Stream& st, AudioStream& s, float* out, int64_t want) {
  const int ch = s.out_channels;
  int64_t done = 0;
  while (done < want) {
    const bool laps = s.lap_frames > 0 && s.loop;
    if (laps && s.position >= s.lap_frames) {
      restart_decoding(st, s, 0.0);
      continue;
    }
    // Ahead of the clock, a player that does not loop ends at its duration.
    if (s.ahead && !laps && s.lap_frames > 0 && s.position >= s.lap_frames)
      break;
    int64_t limit = want - done;
    if (laps || (s.ahead && s.lap_frames > 0))
      limit = std::min(limit, s.lap_frames - s.position);
    const int64_t pending_end = s.pending_index + s.pending_frames;
    float* dst = out + samples(done, ch);
    int64_t n = 0;
    if (s.pending_frames > 0 && s.position < s.pending_index) {
      n = std::min(limit, s.pending_index - s.position);
      std::memset(dst, 0, samples(n, ch) * sizeof(float));
    } else if (s.position < pending_end) {
      n = std::min(limit, pending_end - s.position);
      std::memcpy(dst,
                  s.pending.data() + samples(s.position - s.pending_index, ch),
                  samples(n, ch) * sizeof(float));
    } else if (s.end_of_sound) {
      n = limit;
      std::memset(dst, 0, samples(n, ch) * sizeof(float));
    } else {
      const Decoded d = decode_next(st, s);
      if (d == Decoded::kEnd) s.end_of_sound = true;
      if (d != Decoded::kStalled) continue;
      // Out of memory for the packet: silence for now, the same packet later.
      n = limit;
      std::memset(dst, 0, samples(n, ch) * sizeof(float));
    }
    s.position += n;
    done += n;
  }
  return done;
}

// Into the ring; when the reader lags too far for it all to fit, the
// oldest frames give way.
void emit(AudioStream& s, float* frames, int64_t n) {
  const int64_t room = s.ring->free_frames();
  if (n > room) {
    frames += samples(n - room, s.out_channels);
    s.ring->dropped.fetch_add(n - room, std::memory_order_relaxed);
    n = room;
  }
  if (s.resampler) keep_in_range(frames, samples(n, s.out_channels));
  if (n > 0) s.ring->write(frames, n);
}

// Answers how many frames it made: fewer than `n` only where the sound
// ends (ahead of the clock) or nothing can be made.
int64_t produce_frames(Stream& st, AudioStream& s, int64_t n) {
  const int ch = s.out_channels;
  int64_t made = 0;
  while (made < n) {
    const int64_t chunk = std::min<int64_t>(n - made, kStageFrames);
    if (!s.resampler) {
      const int64_t k = next_input(st, s, s.stage_in.data(), chunk);
      emit(s, s.stage_in.data(), k);
      made += k;
      if (k == 0) break;
      continue;
    }
    if (s.stage_in_used >= s.stage_in_frames) {
      s.stage_in_frames = next_input(st, s, s.stage_in.data(), kStageFrames);
      s.stage_in_used = 0;
    }
    uint32_t in = static_cast<uint32_t>(s.stage_in_frames - s.stage_in_used);
    uint32_t out = static_cast<uint32_t>(chunk);
    s.resampler->process(s.stage_in.data() + samples(s.stage_in_used, ch), &in,
                         s.stage_out.data(), &out);
    s.stage_in_used += in;
    emit(s, s.stage_out.data(), out);
    made += out;
    if (in == 0 && out == 0) break;  // no progress possible
  }
  return made;
}

}  // namespace

SetupResult setup_audio(Stream& st, AudioStream& s, int slot, int rate,
                        int channels, bool ahead) {
  s.slot = slot;
  if (!find_audio_track(st, s.track)) return SetupResult::kNoTrack;
  s.codec = make_codec(s.track);
  if (!s.codec) return SetupResult::kNoTrack;
  s.out_rate = rate > 0 ? rate : s.codec->rate;
  s.out_channels = channels > 0 ? channels : s.codec->channels;
  s.mix = mix_matrix(s.codec->channels, s.out_channels);
  if (s.out_rate != s.codec->rate) {
    s.resampler = std::make_unique<Resampler>();
    if (!s.resampler->init(s.out_channels, s.codec->rate, s.out_rate))
      return SetupResult::kBadValue;
  }
  s.decoded.resize(samples(kMaxPacketFrames, s.codec->channels));
  s.pending.resize(samples(kMaxPacketFrames, s.out_channels));
  s.stage_in.resize(samples(kStageFrames, s.out_channels));
  s.stage_out.resize(samples(kStageFrames, s.out_channels));
  remake_ring(s, ahead);
  s.lap_frames = st.duration > 0 ? frames_at(st.duration, s.codec->rate) : 0;
  return SetupResult::kOk;
}

void remake_ring(AudioStream& s, bool ahead) {
  auto ring = ahead ? std::make_shared<AudioRing>(s.out_channels, s.out_rate,
                                                  kAheadRingSeconds, true)
                    : std::make_shared<AudioRing>(s.out_channels, s.out_rate);
  if (s.ring) ring->latency.store(s.ring->latency.load());
  s.ring = std::move(ring);
  s.ahead = ahead;
}

void need_resampler(AudioStream& s, double speed) {
  if (s.resampler || speed == 1.0) return;
  auto resampler = std::make_unique<Resampler>();
  if (!resampler->init(s.out_channels, s.codec->rate, s.out_rate))
    throw std::bad_alloc();  // rates it took before: only memory is missing
  s.resampler = std::move(resampler);
}

void probe_audio(Stream& st, int& rate, int& channels) {
  rate = 0;
  channels = 0;
  TrackInfo track;
  if (!find_audio_track(st, track)) return;
  std::unique_ptr<AudioCodec> codec = make_codec(track);
  if (!codec) return;
  rate = codec->rate;
  channels = codec->channels;
}

void jump_to(Stream& st, AudioStream& s, double time) {
  table_jump(s.slot, *s.ring, time, s.speed);
  s.ring->muted.store(s.muted, std::memory_order_release);
  restart_decoding(st, s, time);
  if (s.resampler) {
    // Emptied first: moving the ratio rescales a phase it no longer needs.
    s.resampler->reset();
    s.resampler->set_speed(s.speed);
    s.resampler->reset();
  }
  s.stage_in_frames = 0;
  s.stage_in_used = 0;
  s.epoch_time = time;
  s.laps_time = 0;
  s.out_written = 0;
  s.clock_laps = 0;
}

void produce(Stream& st, AudioStream& s, bool loop, double from, double to) {
  s.loop = loop;
  if (to < from) {
    if (s.lap_frames <= 0 || !loop) {
      jump_to(st, s, to);
      return;
    }
    s.laps_time += static_cast<double>(s.lap_frames) / s.codec->rate;
  }
  const double linear = s.laps_time + to;
  // Output frames stand s.speed / out_rate of clock time apart.
  const double done = s.epoch_time + static_cast<double>(s.out_written) *
                                         s.speed /
                                         static_cast<double>(s.out_rate);
  // A hitch, several laps in one tick, or a clock moved behind our back.
  const double reach = kMaxTickSeconds * s.speed;
  if (!(linear - done <= reach) || linear < done - reach) {
    jump_to(st, s, to);
    return;
  }
  const int64_t target =
      frames_at((linear - s.epoch_time) / s.speed, s.out_rate);
  if (target > s.out_written) {
    if (!s.muted) produce_frames(st, s, target - s.out_written);
    s.out_written = target;
  }
}

int64_t produce_ahead(Stream& st, AudioStream& s, int64_t frames) {
  if (s.muted) return 0;
  return produce_frames(st, s, std::min(frames, s.ring->free_frames()));
}

void publish_state(AudioStream& s, bool playing, bool ended) {
  s.ring->ended.store(ended, std::memory_order_release);
  s.ring->playing.store(playing, std::memory_order_release);
}

}  // namespace lumo::audio

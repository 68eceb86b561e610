// A packet's alpha frame decoded by another worker of the pool while the
// worker that decodes ahead decodes its colour frame: the two decoders are
// independent, so a picture with alpha costs about as long as its slower
// half instead of both one after the other.
#ifndef LUMO_PLAYER_ALPHA_BESIDE_H
#define LUMO_PLAYER_ALPHA_BESIDE_H

#include <condition_variable>
#include <mutex>

#include "threads/worker_pool.h"
#include "video/decode_session.h"

namespace lumo {

struct AlphaWorker {
  PoolTask task;
  std::mutex lock;
  std::condition_variable done;
  // Under `lock`. Queued: the half waits for whichever thread claims it
  // first, the pool's or the colour's own; running: a worker decodes it.
  enum class Stage { kIdle, kQueued, kRunning, kDone } stage = Stage::kIdle;
  DecodeSession* session = nullptr;
  const Stream* stream = nullptr;

  AlphaWorker();
  AlphaWorker(const AlphaWorker&) = delete;
  AlphaWorker& operator=(const AlphaWorker&) = delete;
  ~AlphaWorker();  // waits out a step of the pool's that may still run
};

// Hands decode_packet the other worker for the session's alpha frames, or
// null where there is none to hand (no alpha, or the pool has one thread:
// the alpha frame then decodes after the colour frame, as in a call).
const AlphaBeside* alpha_beside(AlphaWorker& worker, AlphaBeside& out,
                                DecodeSession& session, const Stream& stream);

}  // namespace lumo

#endif

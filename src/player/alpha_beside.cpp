/*
 * Runs decode_alpha_half on a pool worker between a start and a finish call. The stage, kept under
 * the lock, decides which thread decodes: start queues the half, and whichever of step and finish
 * first sees it queued claims it. alpha_beside sets the session and stream both use.
 */
#include "player/alpha_beside.h"

namespace lumo {
namespace {

using Stage = AlphaWorker::Stage;

bool step(void* owner) {
  auto& w = *static_cast<AlphaWorker*>(owner);
  {
    std::lock_guard<std::mutex> guard(w.lock);
    // Claimed by the colour's thread already, which decoded it itself.
    if (w.stage != Stage::kQueued) return false;
    w.stage = Stage::kRunning;
  }
  decode_alpha_half(*w.session, *w.stream);
  std::lock_guard<std::mutex> guard(w.lock);
  w.stage = Stage::kDone;
  w.done.notify_all();
  return false;
}

void start(void* owner) {
  auto& w = *static_cast<AlphaWorker*>(owner);
  {
    std::lock_guard<std::mutex> guard(w.lock);
    // Set before scheduling, since a step that found kIdle would return without decoding.
    w.stage = Stage::kQueued;
  }
  pool_schedule(w.task);
}

// Needs a start before it: from kIdle, nothing would end the wait.
void finish(void* owner) {
  auto& w = *static_cast<AlphaWorker*>(owner);
  std::unique_lock<std::mutex> guard(w.lock);
  if (w.stage == Stage::kQueued) {
    // No worker has begun it (all busy): decoded here, as without one.
    w.stage = Stage::kIdle;
    // The stage is idle by now, so a step that runs late returns without decoding the half again.
    guard.unlock();
    decode_alpha_half(*w.session, *w.stream);
    return;
  }
  w.done.wait(guard, [&w] { return w.stage == Stage::kDone; });
  w.stage = Stage::kIdle;
}

}  // namespace

AlphaWorker::AlphaWorker() {
  task.step = step;
  task.owner = this;
}

AlphaWorker::~AlphaWorker() { pool_detach(task); }

const AlphaBeside* alpha_beside(AlphaWorker& w, AlphaBeside& out,
                                DecodeSession& s, const Stream& st) {
  if (!s.alpha || pool_threads() < 2) return nullptr;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    w.session = &s;
    w.stream = &st;
  }
  out.start = start;
  out.finish = finish;
  out.owner = &w;
  return &out;
}

}  // namespace lumo

#include "threads/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace lumo {
namespace {

// Memory order: every field here and every task's scheduling state is read
// and written under `lock` only, and a task's own data passes between the
// thread that schedules it and the worker that steps it through that lock
// (and the task's own, see decode_ahead.cpp): a mutex's lock acquires and its
// unlock releases, so nothing relies on x86's stronger ordering.
struct Pool {
  std::mutex lock;
  std::condition_variable work;  // a task was queued, or stop
  std::condition_variable idle;  // a step ended
  PoolTask* head = nullptr;
  PoolTask* tail = nullptr;
  int attached = 0;
  bool stopping = false;
  std::vector<std::thread> threads;
};

// Never destroyed (a player released while the library leaves the process
// may still detach from it), and not allocated either: a host that never
// asks for workers sees no allocation of the pool's.
Pool& pool() {
  alignas(Pool) static unsigned char storage[sizeof(Pool)];
  static Pool* const instance = new (storage) Pool;
  return *instance;
}

void push(Pool& p, PoolTask& task, bool wake = true) {
  task.next = nullptr;
  task.queued = true;
  if (p.tail) {
    p.tail->next = &task;
  } else {
    p.head = &task;
  }
  p.tail = &task;
  if (wake) p.work.notify_one();
}

void unlink(Pool& p, PoolTask& task) {
  PoolTask** at = &p.head;
  PoolTask* previous = nullptr;
  while (*at && *at != &task) {
    previous = *at;
    at = &(*at)->next;
  }
  if (!*at) return;
  *at = task.next;
  if (p.tail == &task) p.tail = previous;
  task.next = nullptr;
  task.queued = false;
}

constexpr auto kLookEvery = std::chrono::milliseconds(2);

void run(Pool& p, bool looks) {
  std::unique_lock<std::mutex> guard(p.lock);
  for (;;) {
    const auto ready = [&] { return p.stopping || p.head; };
    if (looks && p.attached > 0) {
      p.work.wait_for(guard, kLookEvery, ready);
    } else if (looks) {
      // Asleep for good only until a task is attached: from then on quiet
      // work must be looked for, or it would wait for the next wake-up.
      p.work.wait(guard, [&] { return ready() || p.attached > 0; });
    } else {
      p.work.wait(guard, ready);
    }
    if (p.stopping) return;
    if (!p.head) continue;
    PoolTask& task = *p.head;
    unlink(p, task);
    // Work found quietly may be more than this thread's share.
    if (p.head) p.work.notify_one();
    task.busy = true;
    guard.unlock();
    const bool more = task.step(task.owner);
    guard.lock();
    task.busy = false;
    if ((more || task.again) && !task.queued) push(p, task);
    task.again = false;
    p.idle.notify_all();
  }
}

}  // namespace

bool pool_start() {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  if (!p.threads.empty()) return true;
  const unsigned hardware = std::thread::hardware_concurrency();
  const unsigned count = std::max(1u, hardware > 1 ? hardware - 1 : 1u);
  p.stopping = false;
  try {
    for (unsigned i = 0; i < count; ++i)
      p.threads.emplace_back(run, std::ref(p), i == 0);
  } catch (...) {
    // Fewer threads than asked for still serve; none does not.
  }
  return !p.threads.empty();
}

void pool_attach(PoolTask& task) {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  if (task.attached) return;
  task.attached = true;
  p.attached += 1;
  // The looking thread may be asleep for good: it must start looking.
  p.work.notify_all();
}

void pool_schedule(PoolTask& task, bool wake) {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  if (task.busy) {
    task.again = true;
  } else if (!task.queued) {
    push(p, task, wake || !task.attached);
  } else if (wake) {
    p.work.notify_one();  // queued quietly before, wanted now
  }
}

bool pool_detach(PoolTask& task) {
  Pool& p = pool();
  std::unique_lock<std::mutex> guard(p.lock);
  bool waited = false;
  if (task.attached) {
    task.attached = false;
    p.attached -= 1;
  }
  for (;;) {
    if (task.queued) unlink(p, task);
    task.again = false;
    if (!task.busy) return waited;
    waited = true;
    p.idle.wait(guard);
  }
}

void pool_stop() {
  Pool& p = pool();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    p.stopping = true;
    threads.swap(p.threads);
    p.work.notify_all();
  }
  for (std::thread& t : threads) t.join();
}

int pool_threads() {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  return static_cast<int>(p.threads.size());
}

}  // namespace lumo

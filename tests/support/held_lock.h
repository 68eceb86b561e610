// A lock held by a thread of its own until release(): what a call or a
// worker on another thread would hold while it decodes or reads the file.
// The test's own thread never holds it, so it takes the library's locks in
// no order of its own.
#ifndef LUMO_TESTS_SUPPORT_HELD_LOCK_H
#define LUMO_TESTS_SUPPORT_HELD_LOCK_H

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumo_test {

class HeldLock {
 public:
  template <typename Mutex>
  explicit HeldLock(Mutex& m) {
    thread_ = std::thread([this, &m] {
      std::lock_guard<Mutex> hold(m);
      std::unique_lock<std::mutex> guard(lock_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(guard, [this] { return released_; });
    });
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return held_; });
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }

  void release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace lumo_test

#endif

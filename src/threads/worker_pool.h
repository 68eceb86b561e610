// The library's one pool of worker threads. Tasks are run a step at a time,
// round robin, so that every player's work gets its turn whatever the number
// of players; a task is never run by two threads at once.
#ifndef LUMO_THREADS_WORKER_POOL_H
#define LUMO_THREADS_WORKER_POOL_H

namespace lumo {

struct PoolTask {
  // Runs one step of the task's work, on a worker thread, with no lock of the
  // pool held; returns whether more work is ready at once.
  bool (*step)(void* owner) = nullptr;
  void* owner = nullptr;
  // Scheduling state, guarded by the pool's lock.
  PoolTask* next = nullptr;
  bool queued = false;
  bool busy = false;
  bool again = false;  // scheduled while a step ran: queue it after the step
  bool attached = false;
};

// Starts the threads (one fewer than the machine's hardware threads, at
// least one) unless they run already. False when no thread could be started.
bool pool_start();

// Marks the task as one that may be scheduled quietly (below); while any is,
// one thread of the pool looks for queued work every couple of milliseconds.
void pool_attach(PoolTask& task);

// Queues the task for a step unless it is queued or running already. With
// `wake`, a sleeping thread is woken for it; quietly, the looking thread
// finds it within a couple of milliseconds. A thread woken by the engine's
// main thread may be run on that thread's processor in its place, stalling
// the main thread for a whole step: steady work is scheduled quietly.
void pool_schedule(PoolTask& task, bool wake = true);

// Takes the task out of the queue, waits until no step of it runs and undoes
// pool_attach. A step that ends meanwhile may queue it again; this waits that
// out too. Returns whether it had to wait.
bool pool_detach(PoolTask& task);

// Joins every thread. No task may be queued.
void pool_stop();

// How many threads run now (0 when stopped).
int pool_threads();

}  // namespace lumo

#endif

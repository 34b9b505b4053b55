#pragma once
// The task runtime: a worker pool for command tasks, a pool of blocking threads for their file
// and database work, and a hand-off pool for the work a blocking task passes on while it holds a
// lock (the readers of a duplicate search, the compressors of a save). Each pool has a fixed upper
// bound of threads and a queue: a job that finds every thread busy waits for one.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <type_traits>

#include "base/result.h"

namespace sorvane {

class TaskPool {
 public:
  struct Limits {
    int max_threads = 1;  // threads that run jobs at once
    int reserved = 0;     // started with the pool and kept for its life, so a queue always drains
    int max_parked = 0;   // threads that may wait on a picker outside the bound (see Parked)
    // Each thread's stack: what the pool's work needs.
    std::size_t stack_bytes = 256 * 1024;
  };
  // Starts a thread running `body`; false when none could be created (the pool then counts as
  // full and the job waits in the queue). A starter that throws counts as one that returned false.
  using ThreadStarter = std::function<bool(std::function<void()> body)>;

  TaskPool(std::string name, Limits limits, ThreadStarter starter = {});
  // Lets the threads finish the queued jobs, then waits until every one has left.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `job` and wakes or starts a thread for it when the bound allows. Never waits for a
  // thread, so the UI thread may call it. Throws std::bad_alloc, with nothing queued, when the
  // queue cannot grow. A job that throws loses its exception; jobs answer their own failures.
  // Thread-safe.
  void submit(std::function<void()> job);

  struct Stats {
    int threads = 0;
    int idle = 0;
    int parked = 0;
    std::size_t queued = 0;
  };
  Stats stats() const;
  const Limits& limits() const { return limits_; }

  // While alive on a thread of any TaskPool, that thread waits on something outside the pools (a
  // picker on the UI thread): it leaves the bound, so another thread may take its place, as long
  // as fewer than max_parked threads of its pool are parked. Elsewhere it does nothing.
  class Parked {
   public:
    Parked();
    ~Parked();
    Parked(const Parked&) = delete;
    Parked& operator=(const Parked&) = delete;

   private:
    TaskPool* pool_ = nullptr;
  };

 private:
  void worker_loop();
  void run_job(std::function<void()>& job);
  bool start_thread_locked();
  void start_if_needed_locked();
  std::string name_;
  Limits limits_;
  ThreadStarter starter_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_exited_;
  std::deque<std::function<void()>> jobs_;
  int threads_ = 0;
  int idle_ = 0;
  int parked_ = 0;
  bool stopping_ = false;
};

// Command tasks: 64 at once (each waits for at most one blocking task), 16 more while pickers
// are open.
TaskPool& worker_pool();
// File and database work of the command tasks: 512 threads.
TaskPool& blocking_pool();
// Work a blocking task hands on while it holds a lock: 32 threads, 2 of them reserved. Tasks
// queued on the blocking pool behind that lock can therefore never starve it.
TaskPool& handoff_pool();
// Bounds the allocator's heaps and takes the memory reserve, then starts the reserved threads of
// the three pools; app start-up calls it before any command, before other threads start.
void start_pools();

// The length of the parts that a list of `count` items is read in side by side: one part for
// each `least_items` items or fewer left over, at most `most_parts`, all of one length but the
// last (a part of a long enough list holds at least half of `least_items`). At least 1.
std::size_t part_length(std::size_t count, std::size_t least_items, std::size_t most_parts = 8);

// Runs part(0) to part(count - 1): the first on this thread, the others on the hand-off pool, so
// it may be called with a lock held. Returns once every part has ended, whatever failed, so the
// parts may use the caller's frame; then rethrows the first failure.
void run_parts(std::size_t count, const std::function<void(std::size_t)>& part);

// The text a command answers when its blocking task failed unexpectedly:
// task N panicked with message "…" (the message quoted and escaped), or task N panicked.
std::string panic_text(uint64_t task_id, const std::string* message);
// `text` as a quoted, escaped literal: "a\"b\n".
std::string quote_escaped(const std::string& text);

namespace detail {
uint64_t next_blocking_task_id();
std::string panic_from_current_exception(uint64_t task_id);
}  // namespace detail

// Runs `work` as one blocking task and waits for it. When `work` throws, the result is an error
// holding the panic text of its task. Call from a command task, never from the UI thread. Throws
// std::bad_alloc when the task cannot be queued or its panic text cannot be made.
template <class F>
auto run_blocking(F&& work) -> platform::Result<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<T>, "blocking work returns a value");
  const uint64_t id = detail::next_blocking_task_id();
  std::promise<platform::Result<T>> promise;
  auto future = promise.get_future();
  // The failure travels as it is: making its text could fail in turn, and must not do so on the
  // pool's thread, where nothing would answer the promise.
  blocking_pool().submit([&work, &promise] {
    try {
      promise.set_value(platform::Result<T>(work()));
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  });
  try {
    return future.get();
  } catch (...) {
    return platform::Error{platform::ErrorKind::other, detail::panic_from_current_exception(id)};
  }
}

}  // namespace sorvane

#pragma once
// The task runtime: a worker pool for command tasks and a pool of blocking threads for their
// file and database work. Both pools grow when every thread is busy, so a task that waits for
// a picker or for its blocking task never starves another.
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

class ElasticPool {
 public:
  explicit ElasticPool(std::string name) : name_(std::move(name)) {}
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Runs `job` on a pool thread; starts a new thread when none is idle. Thread-safe.
  void submit(std::function<void()> job);

 private:
  void worker_loop();
  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_exited_;
  std::deque<std::function<void()>> jobs_;
  int threads_ = 0;
  int idle_ = 0;
  bool stopping_ = false;
};

ElasticPool& worker_pool();
ElasticPool& blocking_pool();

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
// holding the panic text of its task. Call from a command task, never from the UI thread.
template <class F>
auto run_blocking(F&& work) -> platform::Result<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<T>, "blocking work returns a value");
  const uint64_t id = detail::next_blocking_task_id();
  std::promise<platform::Result<T>> promise;
  auto future = promise.get_future();
  blocking_pool().submit([&work, &promise, id] {
    try {
      promise.set_value(platform::Result<T>(work()));
    } catch (...) {
      promise.set_value(
          platform::Result<T>(platform::Error{platform::ErrorKind::other, detail::panic_from_current_exception(id)}));
    }
  });
  return future.get();
}

}  // namespace sorvane

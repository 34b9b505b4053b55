#include "runtime/pools.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace sorvane {

// Idle threads linger this long before exiting, so bursts of commands reuse them.
constexpr auto idle_linger = std::chrono::seconds(30);

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_exited_.wait(lock, [this] { return threads_ == 0; });
}

void ElasticPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Every queued job needs an idle thread of its own, else a new one.
  if (jobs_.size() > static_cast<std::size_t>(idle_)) {
    ++threads_;
    std::thread([this] { worker_loop(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void ElasticPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    if (stopping_) break;
    ++idle_;
    wake_.wait_for(lock, idle_linger, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (jobs_.empty()) break;  // lingered long enough, or the pool stops
  }
  if (--threads_ == 0) all_exited_.notify_all();
}

ElasticPool& worker_pool() {
  static auto* pool = new ElasticPool("worker");  // never destroyed: detached tasks may outlive main
  return *pool;
}

ElasticPool& blocking_pool() {
  static auto* pool = new ElasticPool("blocking");
  return *pool;
}

std::string quote_escaped(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string panic_text(uint64_t task_id, const std::string* message) {
  std::string out = "task " + std::to_string(task_id) + " panicked";
  if (message) out += " with message " + quote_escaped(*message);
  return out;
}

namespace detail {

uint64_t next_blocking_task_id() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

std::string panic_from_current_exception(uint64_t task_id) {
  try {
    throw;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return panic_text(task_id, &message);
  } catch (...) {
    return panic_text(task_id, nullptr);
  }
}

}  // namespace detail
}  // namespace sorvane

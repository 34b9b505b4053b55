#include "runtime/pools.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/threads.h"
#include "runtime/memory_reserve.h"

namespace sorvane {

// Idle threads past the reserved ones linger this long before exiting, so bursts of commands
// reuse them.
constexpr auto idle_linger = std::chrono::seconds(30);

namespace {

thread_local TaskPool* current_pool = nullptr;

// A failed thread creation (the process or user limit reached, no memory for a stack) is an
// answer, not an abort: the pool counts as full.
TaskPool::ThreadStarter detached_threads(std::size_t stack_bytes) {
  return [stack_bytes](std::function<void()> body) {
    auto thread = platform::Thread::start(stack_bytes, std::move(body));
    if (!thread) return false;
    thread->detach();
    return true;
  };
}

}  // namespace

TaskPool::TaskPool(std::string name, Limits limits, ThreadStarter starter)
    : name_(std::move(name)),
      limits_(limits),
      starter_(starter ? std::move(starter) : detached_threads(limits.stack_bytes)) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < limits_.reserved && threads_ < limits_.max_threads; ++i)
    if (!start_thread_locked()) break;
}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_exited_.wait(lock, [this] { return threads_ == 0; });
}

bool TaskPool::start_thread_locked() {
  ++threads_;
  bool started = false;
  try {
    started = starter_([this] { worker_loop(); });
  } catch (...) {
  }
  if (started) return true;
  --threads_;
  return false;
}

// The last stop of a failure: nothing is left here to answer it, and the thread must live on.
void TaskPool::run_job(std::function<void()>& job) {
  try {
    job();
  } catch (...) {
  }
  job = nullptr;
}

// Parked threads do not count against the bound; an idle thread takes the next job itself.
void TaskPool::start_if_needed_locked() {
  if (jobs_.size() <= static_cast<std::size_t>(idle_)) return;
  if (threads_ - parked_ >= limits_.max_threads) return;
  start_thread_locked();
}

void TaskPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  start_if_needed_locked();
  wake_.notify_one();
}

TaskPool::Stats TaskPool::stats() const {
  std::lock_guard lock(mutex_);
  return Stats{threads_, idle_, parked_, jobs_.size()};
}

void TaskPool::worker_loop() {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A thread that came back from a picker while the pool is over its bound leaves.
    while (!jobs_.empty() && threads_ - parked_ <= limits_.max_threads) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      run_job(job);
      lock.lock();
    }
    if (stopping_ || threads_ - parked_ > limits_.max_threads) break;
    ++idle_;
    const bool kept = threads_ <= limits_.reserved;
    const auto ready = [this] { return !jobs_.empty() || stopping_; };
    if (kept)
      wake_.wait(lock, ready);
    else
      wake_.wait_for(lock, idle_linger, ready);
    --idle_;
    if (jobs_.empty() && (stopping_ || threads_ > limits_.reserved)) break;
  }
  current_pool = nullptr;
  if (--threads_ == 0) all_exited_.notify_all();
}

TaskPool::Parked::Parked() {
  TaskPool* pool = current_pool;
  if (pool == nullptr) return;
  std::lock_guard lock(pool->mutex_);
  if (pool->parked_ >= pool->limits_.max_parked) return;
  pool_ = pool;
  ++pool->parked_;
  pool->start_if_needed_locked();
}

TaskPool::Parked::~Parked() {
  if (pool_ == nullptr) return;
  std::lock_guard lock(pool_->mutex_);
  --pool_->parked_;
}

// Stacks, from the deepest each pool's threads reached over the command tests and thousands of
// mixed requests (painted stacks, optimised build): command tasks 16 KiB (their downloads' TLS
// handshakes 52 KiB at most, measured on a test's main thread), blocking work 19 KiB, hand-offs
// 12 KiB. Each gets five to twenty times that, for inputs deeper than the tests'; the system's
// default of 8 MiB a thread made 150 threads reserve more than a gigabyte.
constexpr std::size_t worker_stack = 256 * 1024;
constexpr std::size_t blocking_stack = 512 * 1024;
constexpr std::size_t handoff_stack = 256 * 1024;

TaskPool& worker_pool() {
  // Never destroyed: detached tasks may outlive main.
  static auto* pool =
      new TaskPool("worker", {.max_threads = 64, .reserved = 1, .max_parked = 16, .stack_bytes = worker_stack});
  return *pool;
}

TaskPool& blocking_pool() {
  static auto* pool =
      new TaskPool("blocking", {.max_threads = 512, .reserved = 1, .max_parked = 0, .stack_bytes = blocking_stack});
  return *pool;
}

TaskPool& handoff_pool() {
  static auto* pool =
      new TaskPool("handoff", {.max_threads = 32, .reserved = 2, .max_parked = 0, .stack_bytes = handoff_stack});
  return *pool;
}

std::size_t part_length(std::size_t count, std::size_t least_items, std::size_t most_parts) {
  const std::size_t least = std::max<std::size_t>(least_items, 1);
  const std::size_t parts =
      std::clamp<std::size_t>((count + least - 1) / least, 1, std::max<std::size_t>(most_parts, 1));
  return std::max<std::size_t>((count + parts - 1) / parts, 1);
}

void run_parts(std::size_t count, const std::function<void(std::size_t)>& part) {
  std::vector<std::future<void>> others;
  std::exception_ptr failed;
  try {
    others.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t p = 1; p < count; ++p) {
      auto done = std::make_shared<std::promise<void>>();
      others.push_back(done->get_future());
      handoff_pool().submit([&part, done, p] {
        try {
          part(p);
          done->set_value();
        } catch (...) {
          done->set_exception(std::current_exception());
        }
      });
    }
    if (count > 0) part(0);
  } catch (...) {
    failed = std::current_exception();
  }
  for (auto& other : others) {
    try {
      other.get();
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

// Eight heaps serve the pools' threads as fast as glibc's default of eight a core (a scan and
// restore of /usr with four take a tenth longer, with two 1.7 times as long), and reserve 512 MiB
// of address space where the default reserved 64 MiB for nearly every thread.
constexpr int allocator_heaps = 8;

void start_pools() {
  platform::limit_allocator_heaps(allocator_heaps);
  hold_memory_reserve();
  worker_pool();
  blocking_pool();
  handoff_pool();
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

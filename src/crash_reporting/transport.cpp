#include "crash_reporting/transport.h"

namespace sorvane::crash_reporting {

// The sender's TLS handshakes are the deepest work here, as for the command tasks that download.
constexpr std::size_t sending_stack = 256 * 1024;

QueuedTransport::QueuedTransport(EnvelopeSender sender, std::size_t capacity, std::chrono::milliseconds shutdown_wait)
    : sender_(std::move(sender)),
      capacity_(capacity),
      shutdown_wait_(shutdown_wait),
      thread_(platform::Thread::start(sending_stack, [this] { run(); })) {}

QueuedTransport::~QueuedTransport() {
  flush(shutdown_wait_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  // A request still in flight ends within the sender's own time limit.
  if (thread_) thread_->join();
}

void QueuedTransport::send(std::string envelope) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return;
    queue_.push_back(std::move(envelope));
  }
  wake_.notify_one();
}

bool QueuedTransport::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !in_flight_; });
}

void QueuedTransport::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    std::string envelope = std::move(queue_.front());
    queue_.pop_front();
    in_flight_ = true;
    lock.unlock();
    try {
      sender_(envelope);
    } catch (...) {
      // Memory ran out while the request was built: this envelope is lost, the next is sent.
    }
    lock.lock();
    in_flight_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  in_flight_ = false;
  idle_.notify_all();
}

}  // namespace sorvane::crash_reporting

#pragma once
// How envelopes leave the process: a sending thread with a bounded queue, or nothing at all.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/threads.h"

namespace sorvane::crash_reporting {

class Transport {
 public:
  virtual ~Transport() = default;
  // Queues one envelope's bytes; never blocks on the network. Thread-safe.
  virtual void send(std::string envelope) = 0;
  // Waits up to `timeout` for what is queued to be sent; true when nothing is left. Thread-safe.
  virtual bool flush(std::chrono::milliseconds timeout) = 0;
};

// Used when no report address is configured: every envelope is dropped.
class DiscardingTransport final : public Transport {
 public:
  void send(std::string) override {}
  bool flush(std::chrono::milliseconds) override { return true; }
};

// Delivers one envelope; answers false when it could not be delivered. Blocking; called only on
// the sending thread.
using EnvelopeSender = std::function<bool(const std::string& envelope)>;

// One sending thread fed by a queue of at most `capacity` envelopes; a full queue drops the new
// envelope, as does a sender that throws. Without a thread to be had nothing is sent. The
// destructor flushes for at most `shutdown_wait` and stops the thread.
class QueuedTransport final : public Transport {
 public:
  QueuedTransport(EnvelopeSender sender, std::size_t capacity = 30,
                  std::chrono::milliseconds shutdown_wait = std::chrono::seconds(2));
  ~QueuedTransport() override;
  QueuedTransport(const QueuedTransport&) = delete;
  QueuedTransport& operator=(const QueuedTransport&) = delete;

  void send(std::string envelope) override;
  bool flush(std::chrono::milliseconds timeout) override;

 private:
  void run();
  EnvelopeSender sender_;
  std::size_t capacity_;
  std::chrono::milliseconds shutdown_wait_;
  std::mutex mutex_;  // guards queue_, in_flight_, stopping_
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> queue_;
  bool in_flight_ = false;
  bool stopping_ = false;
  std::optional<platform::Thread> thread_;
};

}  // namespace sorvane::crash_reporting

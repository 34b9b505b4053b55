#pragma once
// An error-tracking transport that keeps what would have been sent, for the client's tests.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crash_reporting/envelope.h"
#include "crash_reporting/transport.h"

namespace sorvane::testing {

// The envelopes sent, in order. Thread-safe.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> sent;
  // The payloads of every "event" item sent, in order.
  std::vector<nlohmann::json> events() {
    std::lock_guard lock(mutex);
    std::vector<nlohmann::json> out;
    for (const auto& text : sent) {
      auto envelope = crash_reporting::parse_envelope(text);
      for (const auto& item : envelope->items)
        if (item.header["type"] == "event") out.push_back(nlohmann::json::parse(item.payload));
    }
    return out;
  }
};

class RecordingTransport final : public crash_reporting::Transport {
 public:
  explicit RecordingTransport(Recorder& r) : r_(r) {}
  void send(std::string envelope) override {
    std::lock_guard lock(r_.mutex);
    r_.sent.push_back(std::move(envelope));
  }
  bool flush(std::chrono::milliseconds) override { return true; }

 private:
  Recorder& r_;
};

}  // namespace sorvane::testing

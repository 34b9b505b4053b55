#include "runtime/events.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace sorvane {
namespace {
std::shared_mutex sink_mutex;
EventSink* current_sink = nullptr;
}  // namespace

void set_event_sink(EventSink* sink) {
  std::unique_lock lock(sink_mutex);
  current_sink = sink;
}

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

// A failed delivery (the sink found no memory to serialise or post the event) is a lost event:
// the operation that emitted goes on as if it had been sent.
bool emit(std::string_view name, const Json& payload) {
  if (!valid_event_name(name)) return false;
  std::shared_lock lock(sink_mutex);
  if (current_sink == nullptr) return false;
  try {
    current_sink->deliver(name, payload);
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace sorvane

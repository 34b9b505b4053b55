#pragma once
// Events to the page: one thread-safe emit(name, payload) in front of whichever sink the
// process installed (the desktop shell, the command harness, or none).
#include <string_view>

#include "base/json.h"

namespace sorvane {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread; must not block for long.
  virtual void deliver(std::string_view name, const Json& payload) = 0;
};

// Installs the sink (nullptr removes it). The sink must outlive every emit.
void set_event_sink(EventSink* sink);

// Letters, digits and "-", "/", ":", "_" only, and not empty.
bool valid_event_name(std::string_view name);

// Sends the event. False when the name is refused, no sink is installed or the sink failed;
// never throws. Callers ignore the result.
bool emit(std::string_view name, const Json& payload);

}  // namespace sorvane

#pragma once
// Downloading an update package with progress, and its verification.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_update/update_check.h"
#include "base/json.h"
#include "base/result.h"

namespace sorvane::app_update {

// The `app-update-progress` rule: an event when the count grew by 262,144 bytes or more since the
// last one, and when a known total is reached.
class ProgressSteps {
 public:
  static constexpr uint64_t step = 262'144;
  // Adds a chunk; the payload {downloaded, total} when an event is due.
  std::optional<Json> add(uint64_t chunk, std::optional<uint64_t> total);

 private:
  uint64_t downloaded_ = 0;
  uint64_t at_last_event_ = 0;
};

using ProgressSink = std::function<void(const Json& payload)>;

// GETs the record's package, calling `progress` with each due event; the bytes exactly as received.
// A status outside 200-299 fails with "`Download request failed with status: 404 Not Found`".
// Blocks on the network; any thread.
platform::Result<std::string> download_package(const UpdateRecord& record, const UpdaterConfig& config,
                                               const ProgressSink& progress);

// The package's minisign signature against the configured key, and the signed version. Pure.
platform::Result<void> verify_update(const UpdateRecord& record, const UpdaterConfig& config, std::string_view package);

// Both of the above; the verified bytes.
platform::Result<std::string> download_and_verify(const UpdateRecord& record, const UpdaterConfig& config,
                                                  const ProgressSink& progress);

}  // namespace sorvane::app_update

#pragma once
// The crash hook: turns a minidump into the crash event's exception and image list on this
// machine, so the raw dump is never uploaded.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crash_reporting/client.h"
#include "crash_reporting/minidump_processor.h"

namespace sorvane::crash_reporting {

// What a processed dump gives the crash event.
struct CrashDetails {
  nlohmann::json stacktrace;  // null when no frame lies in a module
  nlohmann::json images = nlohmann::json::array();
  std::string reason;
};

// One "symbolic" debug image of `module`, or nullopt when it has no debug identifier. Pure.
std::optional<nlohmann::json> minidump_module_image(const DumpModule& module);

// The details of the dump in `bytes`; nullopt when it cannot be read or names no crashing thread.
// Duplicate-stream warnings go to `warnings`. Pure.
std::optional<CrashDetails> crash_details(std::span<const uint8_t> bytes, std::vector<std::string>& warnings);

// What works the mapped dump out: crash_details, or in tests one that fails.
using DetailsReader = std::optional<CrashDetails> (*)(std::span<const uint8_t>, std::vector<std::string>&);

// Removes every attachment from `scope`, reads the dump at `path` (memory-mapped) and adds an
// event step that sets the crash event's one exception and images. Never fails: without details
// (also when `read` throws) the exception is "Native crash" without a stack trace. Warnings go to
// standard error.
void process_minidump(Scope& scope, const std::string& path, DetailsReader read = crash_details);

}  // namespace sorvane::crash_reporting

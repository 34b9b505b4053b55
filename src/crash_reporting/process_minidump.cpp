/*
 * Works a minidump into the JSON a crash event needs and leaves an event processor on the scope to
 * put it there. process_minidump hands the mapped bytes to its reader; crash_details, the default
 * one, checks the processed state, then builds the stack with crash_frames and one image per
 * module that has a debug identifier. The processor owns the resulting details, so it needs
 * neither the mapping nor the dump file when the event is built later.
 */
#include "crash_reporting/process_minidump.h"

#include <cstdio>
#include <exception>

#include "crash_reporting/scrub.h"
#include "platform/console.h"
#include "platform/files.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

std::string hex_address(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

json crash_frames(const ProcessState& state) {
  json frames = json::array();
  // crash_details has already checked that the index is set and in range; a new caller must do the
  // same.
  const auto& thread = state.threads[*state.crashing_thread];
  // Reverses the order and leaves out frames without a module: frames A, B, C where B has none
  // come out as C, A.
  for (auto it = thread.frames.rbegin(); it != thread.frames.rend(); ++it)
    if (it->module) frames.push_back({{"instruction_addr", hex_address(it->instruction)}});
  if (frames.empty()) return nullptr;
  return {{"frames", std::move(frames)}};
}

}  // namespace

std::optional<json> minidump_module_image(const DumpModule& module) {
  const std::string name(path_base_name(module.path));
  if (module.debug_id.empty()) return std::nullopt;
  json image = {{"type", "symbolic"},        {"name", name},          {"image_addr", hex_address(module.base)},
                {"image_size", module.size}, {"id", module.debug_id}, {"code_id", module.code_id},
                {"image_vmaddr", "0x0"}};
  if (!module.debug_file.empty()) image["debug_file"] = std::string(path_base_name(module.debug_file));
  return image;
}

std::optional<CrashDetails> crash_details(std::span<const uint8_t> bytes, std::vector<std::string>& warnings) {
  const auto dump = MinidumpReader::open(bytes, warnings);
  if (!dump) return std::nullopt;
  const auto state = process_dump(*dump);
  if (!state || !state->crashing_thread || *state->crashing_thread >= state->threads.size()) return std::nullopt;
  CrashDetails details;
  details.stacktrace = crash_frames(*state);
  for (const auto& module : state->modules)
    if (auto image = minidump_module_image(module)) details.images.push_back(std::move(*image));
  details.reason = state->crash_reason.value_or("Native crash");
  return details;
}

void process_minidump(Scope& scope, const std::string& path, DetailsReader read) {
  // Comes before anything that can fail, so a raw dump attached by the caller is dropped in each
  // case.
  scope.clear_attachments();
  std::optional<CrashDetails> details;
  // Whatever fails here (a dump that cannot be read, or memory that runs out while it is worked
  // out), the event goes out, without crash details.
  try {
    const auto file = platform::MappedFile::map(path);
    if (file && !file->bytes().empty()) {
      std::vector<std::string> warnings;
      details = read(file->bytes(), warnings);
      for (const auto& warning : warnings) platform::write_standard_error(warning + "\n");
    }
  } catch (const std::exception&) {
    // Also discards details already read when the warning loop throws.
    details.reset();
  }
  scope.add_event_processor([details = std::move(details)](json& event) {
    json exception = {{"type", "Native crash"}};
    if (details) {
      try {
        // Built aside and swapped in as the last step, so a throw halfway leaves the plain
        // exception whole.
        json with_details = {{"type", details->reason}};
        if (!details->stacktrace.is_null()) with_details["stacktrace"] = details->stacktrace;
        json images = details->images;
        event["debug_meta"]["images"].swap(images);
        exception.swap(with_details);
      } catch (const std::exception&) {
        // The plain exception still replaces the client's.
      }
    }
    event["exception"] = {{"values", json::array({std::move(exception)})}};
  });
}

}  // namespace sorvane::crash_reporting

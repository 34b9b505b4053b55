/*
 * Keeps the preference as the presence of an empty marker file and offers reading and changing it
 * as two commands, with reports on while the file is absent.
 */
#include "crash_reporting/preference.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace sorvane::crash_reporting {

bool crash_reporting_enabled() {
  const auto folder = platform::app_local_data_folder();
  if (!folder) return false;
  // The lookup can also end without an answer, so both a found marker and a failed check give
  // false.
  const auto absent = platform::nothing_named(platform::join_path(*folder, marker_file_name));
  return absent && *absent;
}

std::optional<std::string> set_crash_reporting(bool enabled) {
  const auto folder = platform::app_local_data_folder();
  if (!folder) return std::string(settings_unavailable_text);
  const std::string marker = platform::join_path(*folder, marker_file_name);
  if (enabled) {
    if (platform::remove_file_if_present(marker)) return std::nullopt;
    return std::string(save_failed_text);
  }
  // The folder has to exist before the marker can be created in it; removing a marker needs no
  // such step.
  if (!platform::ensure_app_local_data_folder()) return std::string(save_failed_text);
  if (!platform::create_empty_file(marker)) return std::string(save_failed_text);
  return std::nullopt;
}

Work decode_crash_reporting_enabled(const ArgReader&) {
  return [](CommandContext&) { return Answer::ok(crash_reporting_enabled()); };
}

Work decode_set_crash_reporting(const ArgReader& args) {
  // Read while decoding, so the returned work holds a plain bool and does not depend on args still
  // existing.
  const bool enabled = args.required<bool>("enabled");
  return [enabled](CommandContext&) {
    if (auto error = set_crash_reporting(enabled)) return Answer::fail(*error);
    return Answer::ok();
  };
}

CommandRows commands() {
  using enum Run;
  return {
      {"crash_reporting_enabled", at_once, decode_crash_reporting_enabled},
      {"set_crash_reporting", at_once, decode_set_crash_reporting},
  };
}

}  // namespace sorvane::crash_reporting

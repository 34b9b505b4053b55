#include "crash_reporting/preference.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace sorvane::crash_reporting {

bool crash_reporting_enabled() {
  const auto folder = platform::app_local_data_folder();
  if (!folder) return false;
  struct stat st;
  const std::string marker = platform::join_path(*folder, marker_file_name);
  return lstat(marker.c_str(), &st) != 0 && errno == ENOENT;
}

bool set_crash_reporting(bool enabled) {
  if (enabled) {
    const auto folder = platform::app_local_data_folder();
    if (!folder) return false;
    const std::string marker = platform::join_path(*folder, marker_file_name);
    return unlink(marker.c_str()) == 0 || errno == ENOENT;
  }
  auto folder = platform::ensure_app_local_data_folder();
  if (!folder) return false;
  const std::string marker = platform::join_path(*folder, marker_file_name);
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  return close(fd) == 0;
}

Work decode_crash_reporting_enabled(const ArgReader&) {
  return [](CommandContext&) { return Answer::ok(crash_reporting_enabled()); };
}

Work decode_set_crash_reporting(const ArgReader& args) {
  const bool enabled = args.required<bool>("enabled");
  return [enabled](CommandContext&) {
    if (!set_crash_reporting(enabled)) return Answer::fail("Could not save the crash reporting preference.");
    return Answer::ok();
  };
}

}  // namespace sorvane::crash_reporting

#pragma once
// Fixed drives and disk capacity.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace sorvane::platform {

// One line of the mount table.
struct MountEntry {
  std::string device;
  std::string mount_point;
  std::string fs_type;
};

// Parses mount-table text (the /proc/self/mounts format, octal escapes decoded).
std::vector<MountEntry> parse_mount_table(const std::string& text);

// The mount points that play the part of fixed drives: local block-device file systems that are
// neither removable nor pseudo nor network file systems, each once, in mount-table order.
std::vector<std::string> fixed_mount_points(const std::vector<MountEntry>& mounts);

// fixed_mount_points of this machine's mount table; empty when it cannot be read. Test builds add the
// folders listed in SORVANE_TEST_DRIVES.
std::vector<std::string> list_fixed_drives();

struct DiskSpace {
  uint64_t total = 0;
  uint64_t free = 0;  // available to this user
};

// Capacity of the file system holding `path`.
Result<DiskSpace> disk_space(const std::string& path);

}  // namespace sorvane::platform

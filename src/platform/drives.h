#pragma once
// Fixed drives and disk capacity.
#include <cstdint>
#include <functional>
#include <optional>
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
// folders listed in SORVANE_TEST_DRIVES. On Windows: fixed_drive_roots of the logical drives.
std::vector<std::string> list_fixed_drives();

// The kinds of drive the platform tells apart by a drive's root.
enum class DriveType { unknown, no_root_dir, removable, fixed, remote, cdrom, ramdisk };

// The roots ("C:\" for drive C) of the drives whose bit is set in `mask` (bit 0 is drive A)
// and whose type is fixed, in drive-letter order.
std::vector<std::string> fixed_drive_roots(uint32_t mask, const std::function<DriveType(const std::string&)>& type_of);

struct DiskSpace {
  uint64_t total = 0;
  uint64_t free = 0;  // available to this user
};

// Capacity of the file system holding `path`.
Result<DiskSpace> disk_space(const std::string& path);

// Whether reading from a disk costs a seek for each place read.
enum class DiskKind { unknown, solid_state, rotational };

// The kind of disk under the file system that holds `path`. On Linux: the `queue/rotational`
// flag sysfs gives for the file system's block device (a partition's whole disk; for a file
// system on no device number of its own, such as btrfs, the device its mount names). On
// Windows: the seek penalty of the volume's disk. unknown when it cannot be told (memory,
// network and overlay file systems). Any thread.
DiskKind disk_kind(const std::string& path);

// The Linux parts of disk_kind, for tests. The kind of the block device `major`:`minor` as the
// sysfs tree at `sysfs` gives it; and the source that a mount of the device `major`:`minor`
// names in mountinfo text (the /proc/self/mountinfo format), when some mount does.
DiskKind block_device_kind(const std::string& sysfs, uint32_t major, uint32_t minor);
std::optional<std::string> mount_source(const std::string& mountinfo, uint32_t major, uint32_t minor);

}  // namespace sorvane::platform

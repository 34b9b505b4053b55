#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/drives.h"
#include "platform/os_error.h"

namespace sorvane::platform {
namespace {

// Decodes the \ooo escapes the kernel writes for spaces, tabs and backslashes in mount fields.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Disk file systems that hold user data; everything else (proc, tmpfs, overlay, nfs, fuse…)
// is pseudo, memory-backed or remote.
constexpr std::array local_disk_types{"ext2", "ext3",  "ext4", "xfs",   "btrfs", "f2fs",     "jfs",   "reiserfs",
                                      "ntfs", "ntfs3", "vfat", "exfat", "zfs",   "bcachefs", "nilfs2"};

bool is_removable_device(const std::string& device) {
  // /dev/sdb1 → /sys/class/block/sdb1/../removable is awkward; the parent disk's flag is at
  // /sys/class/block/<disk>/removable, and a partition's own folder has none.
  const std::string_view dev(device);
  if (!dev.starts_with("/dev/")) return false;
  std::string name(dev.substr(5));
  for (std::string candidate = name; !candidate.empty(); candidate.pop_back()) {
    std::ifstream flag("/sys/class/block/" + candidate + "/removable");
    if (flag) {
      int removable = 0;
      flag >> removable;
      return removable == 1;
    }
  }
  return false;
}

#ifdef SORVANE_TEST_BUILD
// Test builds take extra drives from SORVANE_TEST_DRIVES (absolute folders separated by ":"), so
// the window tests can scan a small fixture as a drive instead of a whole disk.
void add_test_drives(std::vector<std::string>& drives) {
  const char* extra = std::getenv("SORVANE_TEST_DRIVES");
  if (extra == nullptr) return;
  std::istringstream list(extra);
  std::string folder;
  while (std::getline(list, folder, ':')) {
    if (!folder.starts_with("/")) continue;
    if (std::find(drives.begin(), drives.end(), folder) == drives.end()) drives.push_back(folder);
  }
}
#endif

}  // namespace

std::vector<MountEntry> parse_mount_table(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point, fs_type;
    if (!(fields >> device >> mount_point >> fs_type)) continue;
    out.push_back({unescape_mount_field(device), unescape_mount_field(mount_point), fs_type});
  }
  return out;
}

std::vector<std::string> fixed_mount_points(const std::vector<MountEntry>& mounts) {
  std::vector<std::string> out;
  for (const auto& m : mounts) {
    const bool disk_type =
        std::find(local_disk_types.begin(), local_disk_types.end(), m.fs_type) != local_disk_types.end();
    if (!disk_type || !m.device.starts_with("/dev/") || is_removable_device(m.device)) continue;
    if (std::find(out.begin(), out.end(), m.mount_point) == out.end()) out.push_back(m.mount_point);
  }
  return out;
}

std::vector<std::string> list_fixed_drives() {
  std::vector<std::string> drives;
  if (std::ifstream in("/proc/self/mounts"); in) {
    std::stringstream text;
    text << in.rdbuf();
    drives = fixed_mount_points(parse_mount_table(text.str()));
  }
#ifdef SORVANE_TEST_BUILD
  add_test_drives(drives);
#endif
  return drives;
}

Result<DiskSpace> disk_space(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return last_os_error();
  return DiskSpace{static_cast<uint64_t>(st.f_blocks) * st.f_frsize, static_cast<uint64_t>(st.f_bavail) * st.f_frsize};
}

namespace {

std::optional<int> read_flag(const std::string& path) {
  std::ifstream in(path);
  int value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

std::string device_text(uint32_t major, uint32_t minor) { return std::to_string(major) + ":" + std::to_string(minor); }

}  // namespace

// /sys/dev/block/M:m links to the device's folder; a partition's folder holds `partition` and
// sits inside its disk's, where the disk's queue is. Device-mapper and md devices have a queue
// of their own, which the kernel marks rotational when a disk under them is.
DiskKind block_device_kind(const std::string& sysfs, uint32_t major, uint32_t minor) {
  const std::string device = sysfs + "/dev/block/" + device_text(major, minor);
  const bool partition = read_flag(device + "/partition").has_value();
  const auto rotational = read_flag(device + (partition ? "/../queue/rotational" : "/queue/rotational"));
  if (!rotational) return DiskKind::unknown;
  return *rotational != 0 ? DiskKind::rotational : DiskKind::solid_state;
}

// A mountinfo line: id, parent id, major:minor, root, mount point, options, optional fields,
// "-", file system type, source, super options.
std::optional<std::string> mount_source(const std::string& mountinfo, uint32_t major, uint32_t minor) {
  const std::string wanted = device_text(major, minor);
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, field;
    if (!(fields >> id >> parent >> device) || device != wanted) continue;
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    if (field == "-" && fields >> type >> source) return unescape_mount_field(source);
  }
  return std::nullopt;
}

DiskKind disk_kind(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return DiskKind::unknown;
  uint32_t dev_major = major(st.st_dev), dev_minor = minor(st.st_dev);
  if (dev_major == 0) {
    // An anonymous device number (btrfs, overlay, tmpfs): the mount's source may be a disk.
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const auto source = mount_source(text.str(), dev_major, dev_minor);
    struct stat device;
    if (!source || stat(source->c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) return DiskKind::unknown;
    dev_major = major(device.st_rdev);
    dev_minor = minor(device.st_rdev);
  }
  return block_device_kind("/sys", dev_major, dev_minor);
}

}  // namespace sorvane::platform

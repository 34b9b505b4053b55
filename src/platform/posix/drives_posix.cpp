#include <sys/statvfs.h>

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

}  // namespace sorvane::platform

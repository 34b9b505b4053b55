#include <windows.h>

#include "platform/drives.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

DriveType drive_type(const std::string& root) {
  switch (GetDriveTypeW(win32::widen(root).c_str())) {
    case DRIVE_NO_ROOT_DIR:
      return DriveType::no_root_dir;
    case DRIVE_REMOVABLE:
      return DriveType::removable;
    case DRIVE_FIXED:
      return DriveType::fixed;
    case DRIVE_REMOTE:
      return DriveType::remote;
    case DRIVE_CDROM:
      return DriveType::cdrom;
    case DRIVE_RAMDISK:
      return DriveType::ramdisk;
    default:
      return DriveType::unknown;
  }
}

}  // namespace

std::vector<std::string> list_fixed_drives() { return fixed_drive_roots(GetLogicalDrives(), drive_type); }

Result<DiskSpace> disk_space(const std::string& path) {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(win32::native_path(path).c_str(), &available, &total, &free)) return win32::last_error();
  return DiskSpace{total.QuadPart, available.QuadPart};
}

}  // namespace sorvane::platform

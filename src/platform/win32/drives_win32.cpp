/*
 * Answers three separate questions about storage: which roots are fixed drives, how much space a
 * path's volume has, and whether its disk is rotational. No state is kept between calls. Failed
 * space queries return the system's error, while a disk whose kind can't be learned is reported as
 * unknown.
 */
#include <windows.h>
// After windows.h: the storage query types.
#include <winioctl.h>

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

// The mask has one bit per drive letter, bit 0 for A:, so 0b1100 means C: and D: exist.
std::vector<std::string> list_fixed_drives() { return fixed_drive_roots(GetLogicalDrives(), drive_type); }

Result<DiskSpace> disk_space(const std::string& path) {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(win32::native_path(path).c_str(), &available, &total, &free)) return win32::last_error();
  // Under per-user quotas the caller's available bytes can be fewer than the volume's free bytes,
  // so `free` is not reported.
  return DiskSpace{total.QuadPart, available.QuadPart};
}

// The volume's device ("\\?\Volume{…}" without its final backslash) answers whether reading it
// incurs a seek penalty; opening it for no access needs no rights.
DiskKind disk_kind(const std::string& path) {
  wchar_t mount[MAX_PATH], volume[MAX_PATH];
  // Resolving the mount point first makes a volume mounted in a folder answer for itself, not for
  // the drive holding that folder.
  if (!GetVolumePathNameW(win32::native_path(path).c_str(), mount, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mount, volume, MAX_PATH))
    return DiskKind::unknown;
  std::wstring device(volume);
  // With the backslash the name would mean the volume's root folder, not its device.
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  const win32::Handle handle(
      CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!handle.valid()) return DiskKind::unknown;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD bytes = 0;
  const BOOL asked = DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                                     sizeof answer, &bytes, nullptr);
  // A short answer would leave IncursSeekPenalty at zero, which would read as solid state.
  if (!asked || bytes < sizeof answer) return DiskKind::unknown;
  return answer.IncursSeekPenalty ? DiskKind::rotational : DiskKind::solid_state;
}

}  // namespace sorvane::platform

#pragma once
// The rows of the storage shortcuts: one known folder or plain folder of a category, with its
// summed size and count and, for a device-backup folder, the backup's facts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace sorvane::shortcuts {

inline constexpr std::string_view backups_category = "iOS backups";
inline constexpr std::string_view folder_kind = "Folder";
inline constexpr std::string_view custom_backups_kind = "Custom location backups";
inline constexpr std::string_view snapshot_kind = "Ostrel snapshot storage";
inline constexpr std::string_view apple_backups_kind = "Apple device backups";
inline constexpr std::string_view video_kind = "Video folders";

struct BackupAllocation {
  uint64_t private_bytes = 0;  // bytes only this backup holds
  uint64_t with_newer = 0;     // bytes it shares with a newer backup
  bool newest = false;
};

// The facts of one device backup. `identity` and `manifest_read` never cross the bridge.
struct BackupInfo {
  std::optional<uint64_t> family;
  bool inferred = false;
  std::optional<std::string> ticket;
  std::optional<BackupAllocation> allocation;
  std::optional<std::string> sharing;
  std::optional<std::string> newer;
  std::optional<std::string> reason;
  std::optional<std::string> device;
  std::optional<std::string> model;
  std::optional<std::string> version;
  std::optional<std::string> date;  // RFC 3339, UTC
  std::optional<bool> encrypted;
  std::optional<bool> finished;

  std::optional<std::string> identity;  // 24 or 40 lower-case hexadecimal digits
  bool manifest_read = false;           // Manifest.plist was read and is a dictionary
};

struct SourceGroup {
  std::string path;
  std::string kind;
  uint64_t bytes = 0;
  uint64_t count = 0;
  bool direct = false;  // only the items lying directly in `path`
  std::optional<BackupInfo> backup;
};

// {private, with_newer, newest}
Json to_json(const BackupAllocation& allocation);
// The thirteen members from `family` to `finished`, in that order; absent values as null.
Json to_json(const BackupInfo& info);
// {path, kind, bytes, count, direct, backup}
Json to_json(const SourceGroup& group);

}  // namespace sorvane::shortcuts

#pragma once
// The facts of one device backup, read from its property lists, and the numbering of devices
// across the storage-shortcut rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/metadata.h"
#include "platform/paths.h"
#include "plist/plist.h"
#include "shortcuts/grouping.h"
#include "shortcuts/source_group.h"

namespace sorvane::shortcuts {

// Files above this length are never read.
inline constexpr uint64_t small_file_limit = 32u << 20;

// The parsed property list of `item` when it is still a plain local file of the recorded length
// (no link or placeholder on it or any folder above it) and parses; otherwise nothing. Metadata
// goes through `fs`; the file itself is opened without following links. Blocking; takes no lock.
std::optional<plist::Value> read_small_file(const PlistItem& item,
                                            platform::FileSystem& fs = platform::native_file_system());

struct BackupPlists {
  std::optional<plist::Value> info;
  std::optional<plist::Value> manifest;
  std::optional<plist::Value> status;
};

// Each remembered file through read_small_file. Blocking; takes no lock.
BackupPlists read_backup_plists(const BackupFiles& files, platform::FileSystem& fs = platform::native_file_system());

// The text of `key` in a dict: trimmed, at most 96 characters; nothing when it is missing, not
// text, empty after trimming, or holds a control character. Pure.
std::optional<std::string> plist_text(const plist::Value* value, std::string_view key);

// The normalised device identity from Info.plist and the Lockdown dict of Manifest.plist;
// nothing when the candidates disagree or one is malformed. Pure.
std::optional<std::string> backup_device_identity(const plist::Value* info, const plist::Value* lockdown);

// The facts of one backup folder from its three property lists. Pure.
BackupInfo backup_facts(const BackupPlists& plists);

// Numbers the device identities of `rows` (in their order) and fills identities inferred from
// "Apple device backups" folder names and device names shared by one identity. Pure.
void assign_backup_families(std::vector<SourceGroup>& rows, char separator = platform::path_separator);

}  // namespace sorvane::shortcuts

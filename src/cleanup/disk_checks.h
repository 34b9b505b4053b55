#pragma once
// Confirming a cleanup candidate on disk before the page sees it: still the folder or file that
// was measured, no link or cloud placeholder on the way, with its modification time and, for a
// game folder, its Steam application id. Synchronous; run on the caller's blocking thread with no
// lock held.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup/candidate.h"
#include "platform/metadata.h"

namespace sorvane::cleanup {

// Manifests of this size or more are never read.
inline constexpr std::size_t manifest_size_limit = 1'048'576;

// True keeps the candidate with `modified` (and `steam` for a game folder) filled in; false
// when it cannot be confirmed on disk.
bool refresh_candidate_metadata(CleanupCandidate& candidate, platform::FileSystem& fs = platform::native_file_system());

// The path's own metadata, when every folder above it and the path itself are reachable and
// neither a link nor a placeholder.
platform::Result<platform::Metadata> guarded_metadata(const std::string& path,
                                                      platform::FileSystem& fs = platform::native_file_system());

// The newest last-write time (Unix seconds) of the files below `folder`; nullopt when the walk
// meets an error, a link or placeholder, a file from before 1970, or no file at all.
std::optional<uint64_t> newest_file_time(const std::string& folder,
                                         platform::FileSystem& fs = platform::native_file_system());

// The application id of a game folder inside a library's steamapps/common, from the one
// manifest of the library that names the folder; nullopt when there is not exactly one.
std::optional<uint32_t> steam_app_id(const std::string& game_folder,
                                     platform::FileSystem& fs = platform::native_file_system());

// The value of the first line whose first quoted text equals `key` (ASCII case ignored); a view
// into `text`. Pure.
std::optional<std::string_view> acf_value(std::string_view text, std::string_view key);

// A decimal unsigned 32-bit number: an optional leading '+', then digits only. Pure.
std::optional<uint32_t> parse_u32(std::string_view text);

// The folder above `path`; nullopt for a root (or a text without a separator).
std::optional<std::string> parent_folder(std::string_view path);

}  // namespace sorvane::cleanup

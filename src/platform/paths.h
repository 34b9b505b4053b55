#pragma once
// Path text, canonical paths and the known folders of the user.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane::platform {

// The separator of native paths on this platform.
inline constexpr char path_separator = '/';

// `folder` joined with `name` by the separator (no doubled separator after a root).
std::string join_path(std::string_view folder, std::string_view name);
// Text before the last separator; empty when there is none. "/a" gives "/".
std::string parent_path(std::string_view path);
// Text after the last separator.
std::string_view file_name(std::string_view path);

// The canonical absolute form of an existing path, all links resolved.
Result<std::string> canonicalize(const std::string& path);

// The user's profile folder ($HOME, else the password database). nullopt when unknown.
std::optional<std::string> profile_folder();

// The application identifier, the name of the local data folder.
inline constexpr std::string_view app_identifier = "com.keldrith.sorvaneai";

// The application local data folder: $XDG_DATA_HOME (when absolute) or ~/.local/share, followed
// by the application identifier. Does not create it. nullopt when no base folder can be found.
std::optional<std::string> app_local_data_folder();
// The same folder, created (mode 0700) when missing. Fails with "unknown path" when unresolved.
Result<std::string> ensure_app_local_data_folder();

// Creates `path` as a folder private to the user (0700) unless it exists. Parents must exist.
Result<void> ensure_private_folder(const std::string& path);

}  // namespace sorvane::platform

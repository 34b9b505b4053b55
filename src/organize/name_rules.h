#pragma once
// The rules for file names, folder names and folders that a sorting plan may use. They follow the
// Windows file systems the plans are meant for, so a plan checked here stays valid there; only
// the absolute-path test is this platform's own.
#include <string>
#include <string_view>

#include "platform/metadata.h"

namespace sorvane::organize {

// A single visible name that Windows can create: 1 to 255 bytes of UTF-8, no White_Space at
// either end, no dot at either end, no control, forbidden or bidirectional format character,
// and no device stem. Pure.
bool is_valid_name(std::string_view name);

// `upper_stem` is COM or LPT followed by exactly one of 1 to 9, ¹, ² or ³. Pure.
bool is_numbered_device(std::string_view upper_stem);

// The name ends with a package ending (.app, .bundle, ...) in any ASCII case. Pure.
bool is_package_name(std::string_view name);

// The part of a file name that a rename must keep, in the name's own case: a compound archive
// extension, else everything from the last dot, else empty. A view into `name`. Pure.
std::string_view kept_extension(std::string_view name);

// A path this platform counts as absolute: one that begins with the separator. Pure.
bool is_absolute_path(std::string_view path);

// Two paths naming the same folder: equal components one by one, names compared byte for byte,
// repeated separators and "." components not counting. Pure.
bool same_folder(std::string_view a, std::string_view b);

// `path` is `folder` or lies below it, by components. Pure.
bool is_same_or_inside(std::string_view path, std::string_view folder);

// An absolute path whose every level up to the root is a plain folder (no link, placeholder or
// offline entry) without a package folder extension. Every error answers false. Reads metadata
// only (one read a level); any thread.
bool is_ordinary_folder(const std::string& path, platform::FileSystem& fs = platform::native_file_system());

// `folder`, with metadata `m`, lies directly below `base` and is the root of a mount, which counts
// like a junction there as it does in the listing's walk; also true when `base` cannot be read.
// Reads `base`'s metadata; any thread.
bool is_mount_point_in(const std::string& base, const platform::Metadata& m, platform::FileSystem& fs);

}  // namespace sorvane::organize

#pragma once
// Small PNG pictures of PNG and JPEG files.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/metadata.h"

namespace sorvane::inspect {

// Base64 text of a PNG of the picture at `path`, fitted into a side×side square, EXIF orientation
// applied, in the picture's own colour type and depth. The format comes from the extension alone.
// nullopt on every failure (open, format, limits, decode, encode). When `checked` is given, the
// opened file must be that file (same identity and length). Reads the file: call with no lock held.
std::optional<std::string> image_thumbnail(const std::string& path, uint32_t side,
                                           const platform::Metadata* checked = nullptr);

}  // namespace sorvane::inspect

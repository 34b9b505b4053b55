#pragma once
// Commands whose work needs another desktop system's photo library or on-device assistant: here
// they check their arguments and answer their fixed sentences.
#include <string>
#include <vector>

#include "runtime/dispatch.h"

namespace sorvane::photos {

inline constexpr const char* advise_text = "On-device AI is currently available on supported Macs only.";
inline constexpr const char* photos_text = "Requires Mac Photos.";
inline constexpr const char* bad_selection_text = "Invalid Photos selection.";
inline constexpr const char* apple_review_text = "Direct library review requires macOS.";

// Exactly one id to reveal, else 2 to 50 ids to review; each id 1 to 512 bytes, not starting
// with "-", without C0 or C1 control characters. Pure.
bool is_valid_photo_selection(const std::vector<std::string>& ids, bool reveal);

Work decode_advise(const ArgReader&);
Work decode_review_photos(const ArgReader&);
Work decode_apple_review(const ArgReader&);

// The rows advise, review_photos, apple_review.
CommandRows commands();

}  // namespace sorvane::photos

/*
 * Decodes three commands into work that does nothing but fail with a fixed sentence. The arguments
 * are read during decoding, before any work exists. Only review_photos lets their values matter:
 * its verdict is reached at decode time and captured as a bool, so the work needs no ids.
 */
#include "photos/photos_commands.h"

#include <algorithm>

namespace sorvane::photos {
namespace {

// C0 controls are single bytes; C1 controls (U+0080 to U+009F) are encoded as C2 80 to C2 9F.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would pass
    // for C0 controls.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

bool is_valid_id(const std::string& id) {
  // The empty test must come first, since front() on an empty string is undefined.
  return !id.empty() && id.size() <= 512 && id.front() != '-' && !has_control_character(id);
}

}  // namespace

bool is_valid_photo_selection(const std::vector<std::string>& ids, bool reveal) {
  const bool count_ok = reveal ? ids.size() == 1 : ids.size() >= 2 && ids.size() <= 50;
  return count_ok && std::all_of(ids.begin(), ids.end(), is_valid_id);
}

Work decode_advise(const ArgReader& args) {
  args.required<std::string>("summary");
  return [](CommandContext&) { return Answer::fail(advise_text); };
}

Work decode_review_photos(const ArgReader& args) {
  auto ids = args.required<std::vector<std::string>>("ids");
  const bool reveal = args.required<bool>("reveal");
  const bool valid = is_valid_photo_selection(ids, reveal);
  return [valid](CommandContext&) { return Answer::fail(valid ? photos_text : bad_selection_text); };
}

Work decode_apple_review(const ArgReader& args) {
  args.required<bool>("photos");
  args.required<bool>("launch");
  return [](CommandContext&) { return Answer::fail(apple_review_text); };
}

CommandRows commands() {
  using enum Run;
  return {
      {"advise", task, decode_advise},
      {"review_photos", task, decode_review_photos},
      {"apple_review", task, decode_apple_review},
  };
}

}  // namespace sorvane::photos

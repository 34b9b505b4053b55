#pragma once
// The user-feedback envelope of a bug report: description, optional e-mail, optional PNG.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane::bug_report {

inline constexpr const char* description_text = "Enter a description of up to 5,000 characters.";
inline constexpr const char* screenshot_too_large_text =
    "This screenshot is too large. Remove it to send the description.";
inline constexpr const char* invalid_screenshot_text = "Invalid screenshot.";
inline constexpr std::size_t max_description_chars = 5000;
inline constexpr std::size_t max_screenshot_chars = 12'582'912;  // base64 of 9 MiB

// Number of Unicode scalar values in valid UTF-8 `text`.
std::size_t scalar_count(std::string_view text);

// Strict RFC 4648 base64: "=" padding to a multiple of four, no white space, zero leftover bits.
std::optional<std::string> decode_base64_strict(std::string_view text);

// The envelope's bytes, or the error sentence of the first failed check. Touches no file and no
// network; asks the OS for its name and version. Thread-safe.
platform::Result<std::string> build_feedback_envelope(const std::string& event_id, std::string_view description,
                                                      const std::optional<std::string>& screenshot,
                                                      const std::optional<std::string>& email);

}  // namespace sorvane::bug_report

/*
 * Checks the text of a vCard and the extension of a file name without changing either.
 * is_valid_vcard first tests size, fixed beginning and end, and control characters, then passes
 * each CR LF line to is_valid_line and finally counts the end lines.
 */
#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "contacts/contacts_commands.h"
#include "platform/paths.h"

namespace sorvane::contacts {
namespace {

// The same length as head: 13 + 13 + 3 bytes.
constexpr std::size_t min_length = 29;
constexpr std::size_t max_length = 1'048'576;
constexpr std::string_view head = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:";
constexpr std::string_view tail = "\r\nEND:VCARD\r\n";
constexpr std::string_view end_line = "END:VCARD\r\n";
constexpr std::array<std::string_view, 10> properties{"N",   "FN",   "ORG",   "ADR",   "URL",
                                                      "TEL", "BDAY", "TITLE", "EMAIL", "NICKNAME"};

// Controls below U+0020 other than CR and LF, DEL, and the C1 controls (C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a plain char may be negative from 0x80 up and would then pass for a
    // control below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

bool is_valid_line(std::string_view line) {
  // The caller splits at CR LF, so a CR or LF still in the line stands alone.
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  // A leading space marks a folded continuation of the line before, which has no property name of
  // its own.
  if (line.empty() || line == "END:VCARD" || line.front() == ' ') return true;
  // The name ends at its value or its parameters: "TEL;TYPE=CELL:1" gives "TEL". The comparison is
  // case-sensitive.
  const std::string_view name = line.substr(0, line.find_first_of(":;"));
  return std::find(properties.begin(), properties.end(), name) != properties.end();
}

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

}  // namespace

bool is_valid_vcard(std::string_view text) {
  if (text.size() < min_length || text.size() > max_length) return false;
  if (!text.starts_with(head) || !text.ends_with(tail) || has_control_character(text)) return false;
  // Lines after "BEGIN:VCARD" and "VERSION:3.0", up to and including the empty text after the last CR LF.
  std::string_view rest = text.substr(head.size() - 3);
  // The first piece is the FN line itself. The last is the empty text after the final CR LF, where
  // find answers npos and the loop ends.
  for (;;) {
    const auto pos = rest.find("\r\n");
    if (!is_valid_line(rest.substr(0, pos))) return false;
    if (pos == std::string_view::npos) break;
    rest.remove_prefix(pos + 2);
  }
  // is_valid_line accepts an end line anywhere; since the text must also finish with one, a count
  // of 1 rules out a second card or an early end.
  return count_of(text, end_line) == 1;
}

// Only the last dot counts: "a.VCF" passes, "a.vcf.txt" and ".vcf" do not.
bool has_vcf_extension(std::string_view path) {
  const std::string_view name = platform::file_name(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return equals_ascii_case_insensitive(ext, "vcf");
}

}  // namespace sorvane::contacts

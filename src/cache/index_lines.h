#pragma once
// The two line records of a cache file and their compact JSON text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::cache {

struct ScanIndexHeader {
  uint64_t stamp = 0;
  std::string root;
  uint64_t errors = 0;
  uint64_t skipped = 0;
  uint64_t count = 0;
  friend bool operator==(const ScanIndexHeader&, const ScanIndexHeader&) = default;
};

struct ScanIndexEntry {
  std::string path;
  uint64_t size = 0;
  uint64_t logical = 0;
  friend bool operator==(const ScanIndexEntry&, const ScanIndexEntry&) = default;
};

// Appends the line, "\n" included: [stamp,"root",errors,skipped,count] and ["path",size,logical].
void append_header_line(std::string& out, const ScanIndexHeader& header);
void append_entry_line(std::string& out, std::string_view path, uint64_t size, uint64_t logical);

// Parses one line without its "\n": exactly the record's array (whitespace allowed around the
// tokens), integers from 0 to 2^64-1 without fraction or exponent, valid UTF-8. nullopt otherwise.
std::optional<ScanIndexHeader> parse_header_line(std::string_view line);
// Parses into `entry`, reusing its storage; false when the line is not an entry.
bool parse_entry_line(std::string_view line, ScanIndexEntry& entry);

// An entry read in place: `path` views the line itself, or a scratch string when the path had
// escapes to undo.
struct ScanIndexEntryView {
  std::string_view path;
  uint64_t size = 0;
  uint64_t logical = 0;
};
// Parses as parse_entry_line does; `scratch` holds the path when it cannot be viewed in `line`,
// and `entry` stays valid while both live unchanged.
bool parse_entry_view(std::string_view line, std::string& scratch, ScanIndexEntryView& entry);

}  // namespace sorvane::cache

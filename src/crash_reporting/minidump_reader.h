#pragma once
// Reads a minidump's header, stream directory and raw fields, in either byte order.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvane::crash_reporting {

class MinidumpReader {
 public:
  // Checks the header and that every directory entry lies inside `bytes`; nullopt otherwise. A
  // repeated stream type keeps the later entry and adds a line to `warnings`. `bytes` must outlive
  // the reader. Pure.
  static std::optional<MinidumpReader> open(std::span<const uint8_t> bytes, std::vector<std::string>& warnings);

  bool byte_swapped() const { return swapped_; }
  std::size_t size() const { return bytes_.size(); }

  // The bytes of the stream of `type`, when the dump has one.
  std::optional<std::span<const uint8_t>> stream(uint32_t type) const;
  // `size` bytes at `offset` from the start of the file, when they lie inside it.
  std::optional<std::span<const uint8_t>> range(uint64_t offset, uint64_t size) const;

  // Fields of `data` at `offset`, in the dump's byte order; nullopt past its end.
  std::optional<uint16_t> u16(std::span<const uint8_t> data, uint64_t offset) const;
  std::optional<uint32_t> u32(std::span<const uint8_t> data, uint64_t offset) const;
  std::optional<uint64_t> u64(std::span<const uint8_t> data, uint64_t offset) const;

  // A MINIDUMP_STRING (byte length, then UTF-16) at `offset` of the file, as UTF-8.
  std::optional<std::string> string_at(uint64_t offset) const;
  // The byte length of the UTF-16 text that string_at would read there, when it would read one.
  std::optional<uint32_t> string_size_at(uint64_t offset) const;

 private:
  MinidumpReader(std::span<const uint8_t> bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}
  std::span<const uint8_t> bytes_;
  bool swapped_;
  std::map<uint32_t, std::span<const uint8_t>> streams_;
};

// The published name of a stream type ("ThreadListStream"), or nullptr when it has none.
const char* stream_type_name(uint32_t type);

}  // namespace sorvane::crash_reporting

/*
 * Opens a minidump held in memory and gives bounds-checked access to its streams, numbers and
 * strings. Opening settles the byte order from the signature, then checks the directory and
 * indexes each stream by type; later number reads use that byte order. Streams and ranges are
 * views into the caller's bytes, not copies, so those bytes must outlive the reader and every span
 * taken from it.
 */
#include "crash_reporting/minidump_reader.h"

#include <cstring>

#include "base/utf8.h"
#include "crash_reporting/minidump_format.h"

namespace sorvane::crash_reporting {
namespace {

template <class T>
std::optional<T> load(std::span<const uint8_t> data, uint64_t offset, bool swapped) {
  // Testing the offset first keeps the unsigned subtraction from wrapping; adding the size to the
  // offset instead could overflow.
  if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  // Copied rather than cast, since an offset in a dump need not be aligned for T.
  std::memcpy(&value, data.data() + offset, sizeof(T));
  if (swapped) {
    if constexpr (sizeof(T) == 2) value = __builtin_bswap16(value);
    if constexpr (sizeof(T) == 4) value = __builtin_bswap32(value);
    if constexpr (sizeof(T) == 8) value = __builtin_bswap64(value);
  }
  return value;
}

// The text says the second entry is used, which holds because `open` lets a later entry overwrite
// an earlier one.
std::string duplicate_warning(uint32_t type, std::size_t first, uint32_t first_size, std::size_t second,
                              uint32_t second_size) {
  const char* name = stream_type_name(type);
  std::string text =
      name ? "Minidump contains multiple streams of type " + std::string(name) + " (" + std::to_string(type) + ")"
           : "Minidump contains multiple streams of unknown type " + std::to_string(type);
  return text + ": entry " + std::to_string(first) + " (" + std::to_string(first_size) + " bytes) and entry " +
         std::to_string(second) + " (" + std::to_string(second_size) + " bytes); using entry " + std::to_string(second);
}

}  // namespace

const char* stream_type_name(uint32_t type) {
  static constexpr const char* names[] = {
      "UnusedStream",
      "ReservedStream0",
      "ReservedStream1",
      "ThreadListStream",
      "ModuleListStream",
      "MemoryListStream",
      "ExceptionStream",
      "SystemInfoStream",
      "ThreadExListStream",
      "Memory64ListStream",
      "CommentStreamA",
      "CommentStreamW",
      "HandleDataStream",
      "FunctionTableStream",
      "UnloadedModuleListStream",
      "MiscInfoStream",
      "MemoryInfoListStream",
      "ThreadInfoListStream",
      "HandleOperationListStream",
      "TokenStream",
      "JavaScriptDataStream",
      "SystemMemoryInfoStream",
      "ProcessVmCountersStream",
      "IptTraceStream",
      "ThreadNamesStream",
  };
  // The table is indexed by the type number, so its order matters: 3 gives "ThreadListStream".
  if (type < std::size(names)) return names[type];
  if (type == 0xFFFF) return "LastReservedStream";
  return nullptr;
}

std::optional<MinidumpReader> MinidumpReader::open(std::span<const uint8_t> bytes, std::vector<std::string>& warnings) {
  if (bytes.size() < minidump::header_size) return std::nullopt;
  // The size check above covers the whole header, so the header reads here and below can be
  // dereferenced.
  const uint32_t raw_signature = *load<uint32_t>(bytes, 0, false);
  bool swapped;
  if (raw_signature == minidump::signature) {
    swapped = false;
  } else if (raw_signature == __builtin_bswap32(minidump::signature)) {
    swapped = true;
  } else {
    return std::nullopt;
  }
  MinidumpReader reader(bytes, swapped);
  // Only the low 16 bits are compared; the high half may hold anything.
  if ((*reader.u32(bytes, 4) & 0xFFFF) != minidump::version) return std::nullopt;
  const uint32_t count = *reader.u32(bytes, 8);
  const uint32_t directory = *reader.u32(bytes, 12);
  // Widened before multiplying, as a large count would wrap in 32 bits and pass the check. Once it
  // passes, every entry read in the loop is in bounds.
  if (!reader.range(directory, uint64_t{count} * minidump::directory_entry_size)) return std::nullopt;
  std::map<uint32_t, std::pair<std::size_t, uint32_t>> seen;  // type -> entry index, size
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = uint64_t{directory} + uint64_t{i} * minidump::directory_entry_size;
    const uint32_t type = *reader.u32(bytes, entry);
    const uint32_t size = *reader.u32(bytes, entry + 4);
    const uint32_t offset = *reader.u32(bytes, entry + 8);
    auto data = reader.range(offset, size);
    // One entry pointing outside the file rejects the whole dump, even if its type is never asked
    // for.
    if (!data) return std::nullopt;
    if (auto earlier = seen.find(type); earlier != seen.end()) {
      const auto [index, earlier_size] = earlier->second;
      // Repeated empty entries of type 0 are passed over silently.
      if (!(type == 0 && earlier_size == 0 && size == 0))
        warnings.push_back(duplicate_warning(type, index, earlier_size, i, size));
    }
    // The last entry of a type wins, and each warning compares neighbours: entries 2, 5 and 9 of
    // one type warn about 2 and 5, then 5 and 9.
    seen[type] = {i, size};
    reader.streams_[type] = *data;
  }
  return reader;
}

std::optional<std::span<const uint8_t>> MinidumpReader::stream(uint32_t type) const {
  auto it = streams_.find(type);
  if (it == streams_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::span<const uint8_t>> MinidumpReader::range(uint64_t offset, uint64_t size) const {
  if (offset > bytes_.size() || bytes_.size() - offset < size) return std::nullopt;
  return bytes_.subspan(offset, size);
}

std::optional<uint16_t> MinidumpReader::u16(std::span<const uint8_t> data, uint64_t offset) const {
  return load<uint16_t>(data, offset, swapped_);
}
std::optional<uint32_t> MinidumpReader::u32(std::span<const uint8_t> data, uint64_t offset) const {
  return load<uint32_t>(data, offset, swapped_);
}
std::optional<uint64_t> MinidumpReader::u64(std::span<const uint8_t> data, uint64_t offset) const {
  return load<uint64_t>(data, offset, swapped_);
}

std::optional<uint32_t> MinidumpReader::string_size_at(uint64_t offset) const {
  const auto length = u32(bytes_, offset);
  // The length prefix counts bytes, not UTF-16 units, so an odd one is refused.
  if (!length || *length % 2 != 0 || !range(offset + 4, *length)) return std::nullopt;
  return length;
}

std::optional<std::string> MinidumpReader::string_at(uint64_t offset) const {
  const auto length = string_size_at(offset);
  if (!length) return std::nullopt;
  const auto units = *range(offset + 4, *length);
  std::string out;
  for (uint64_t i = 0; i < *length; i += 2) {
    char32_t c = *u16(units, i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 2 < *length) {
      const char32_t low = *u16(units, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step of `i` skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A surrogate still here has no partner and becomes U+FFFD; the unit after it is decoded on
    // its own.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace sorvane::crash_reporting

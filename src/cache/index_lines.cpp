#include "cache/index_lines.h"

#include <charconv>
#include <cstdint>

#include "base/ascii.h"
#include "base/json.h"

namespace sorvane::cache {
namespace {

void append_number(std::string& out, uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Accepts exactly one flat array whose elements match `shape` ('u' an unsigned integer, 's' a
// string), and nothing else: no nesting, no other types.
class ShapeReader : public nlohmann::json_sax<MapJson> {
 public:
  ShapeReader(std::string_view shape, uint64_t* numbers, std::string* strings)
      : shape_(shape), numbers_(numbers), strings_(strings) {}

  bool complete() const { return closed_ && index_ == shape_.size(); }

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t value) override {
    if (!expect('u')) return false;
    numbers_[numbers_used_++] = value;
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& value) override {
    if (!expect('s')) return false;
    strings_[strings_used_++] = std::move(value);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override {
    if (opened_) return false;
    opened_ = true;
    return true;
  }
  bool end_array() override {
    if (index_ != shape_.size()) return false;
    closed_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool expect(char kind) {
    if (!opened_ || closed_ || index_ >= shape_.size() || shape_[index_] != kind) return false;
    ++index_;
    return true;
  }
  std::string_view shape_;
  uint64_t* numbers_;
  std::string* strings_;
  std::size_t index_ = 0;
  std::size_t numbers_used_ = 0;
  std::size_t strings_used_ = 0;
  bool opened_ = false;
  bool closed_ = false;
};

bool read_shape(std::string_view line, std::string_view shape, uint64_t* numbers, std::string* strings) {
  ShapeReader reader(shape, numbers, strings);
  // Strict: only whitespace may follow the array.
  const bool parsed = MapJson::sax_parse(line.begin(), line.end(), &reader, nlohmann::json::input_format_t::json, true);
  return parsed && reader.complete();
}

// A JSON number as the writer emits it: 1 to 20 digits, no leading zero, within 64 bits.
bool take_plain_number(std::string_view& rest, uint64_t& value) {
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  if (n == 0 || n > 20 || (n > 1 && rest[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + n, value);
  if (ec != std::errc()) return false;
  rest.remove_prefix(n);
  return true;
}

// The line exactly as the writer emits it for a path of printable ASCII without escapes:
// ["path",size,logical]. Most lines of a cache take this road; any other line, valid or not, is
// left to the JSON library, so this never accepts a line the library would refuse.
bool parse_compact_entry(std::string_view line, ScanIndexEntryView& entry) {
  if (!line.starts_with("[\"")) return false;
  std::string_view rest = line.substr(2);
  const std::size_t n = rest.find('"');
  if (n == std::string_view::npos) return false;
  // The text before the first quote holds none, so the quote is simply tested again.
  if (has_special_byte(rest.substr(0, n), '"', '\\', true)) return false;
  const std::string_view path = rest.substr(0, n);
  rest.remove_prefix(n + 1);
  uint64_t size = 0;
  uint64_t logical = 0;
  if (!rest.starts_with(',')) return false;
  rest.remove_prefix(1);
  if (!take_plain_number(rest, size) || !rest.starts_with(',')) return false;
  rest.remove_prefix(1);
  if (!take_plain_number(rest, logical) || rest != "]") return false;
  entry.path = path;
  entry.size = size;
  entry.logical = logical;
  return true;
}

}  // namespace

void append_header_line(std::string& out, const ScanIndexHeader& header) {
  out.push_back('[');
  append_number(out, header.stamp);
  out.push_back(',');
  append_json_string(out, header.root);
  out.push_back(',');
  append_number(out, header.errors);
  out.push_back(',');
  append_number(out, header.skipped);
  out.push_back(',');
  append_number(out, header.count);
  out.append("]\n");
}

void append_entry_line(std::string& out, std::string_view path, uint64_t size, uint64_t logical) {
  out.push_back('[');
  append_json_string(out, path);
  out.push_back(',');
  append_number(out, size);
  out.push_back(',');
  append_number(out, logical);
  out.append("]\n");
}

std::optional<ScanIndexHeader> parse_header_line(std::string_view line) {
  uint64_t numbers[4];
  ScanIndexHeader header;
  if (!read_shape(line, "usuuu", numbers, &header.root)) return std::nullopt;
  header.stamp = numbers[0];
  header.errors = numbers[1];
  header.skipped = numbers[2];
  header.count = numbers[3];
  return header;
}

bool parse_entry_view(std::string_view line, std::string& scratch, ScanIndexEntryView& entry) {
  if (parse_compact_entry(line, entry)) return true;
  uint64_t numbers[2];
  if (!read_shape(line, "suu", numbers, &scratch)) return false;
  entry.path = scratch;
  entry.size = numbers[0];
  entry.logical = numbers[1];
  return true;
}

bool parse_entry_line(std::string_view line, ScanIndexEntry& entry) {
  ScanIndexEntryView view;
  if (!parse_entry_view(line, entry.path, view)) return false;
  if (view.path.data() != entry.path.data()) entry.path.assign(view.path);
  entry.size = view.size;
  entry.logical = view.logical;
  return true;
}

}  // namespace sorvane::cache

// The binary form: an 8-byte header, the objects, a table of object offsets and a 32-byte
// trailer that gives the table's place, its entry width, the width of object references, the
// object count and the top object. Every number of the trailer and every offset, length and
// reference is checked against the input before it is used.
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "base/utf8.h"
#include "plist/budget.h"
#include "plist/plist.h"

namespace sorvane::plist {
namespace {

using detail::parse_error;
using platform::Result;

constexpr std::size_t header_size = 8;
constexpr std::size_t trailer_size = 32;

class BinaryReader {
 public:
  BinaryReader(std::string_view in, const Limits& limits) : in_(in), budget_(limits, in.size()) {}

  Result<Value> read() {
    if (auto bad = read_trailer()) return parse_error(*bad);
    if (const char* over = budget_.take_slots(1, false)) return parse_error(over);
    active_.assign(count_, 0);
    return object(top_, 0);
  }

 private:
  // The big-endian unsigned number of `width` (1 to 8) bytes at `pos`, all inside the objects.
  bool number(uint64_t pos, std::size_t width, uint64_t& out) const {
    if (pos > end_ || width > end_ - pos) return false;
    out = 0;
    for (std::size_t k = 0; k < width; ++k) out = (out << 8) | static_cast<uint8_t>(in_[pos + k]);
    return true;
  }

  std::optional<std::string> read_trailer() {
    if (in_.size() < header_size + 1 + trailer_size) return "binary plist too short";
    end_ = in_.size() - trailer_size;
    const std::string_view t = in_.substr(end_);
    offset_width_ = static_cast<uint8_t>(t[6]);
    ref_width_ = static_cast<uint8_t>(t[7]);
    count_ = big_endian(t.substr(8, 8));
    top_ = big_endian(t.substr(16, 8));
    table_ = big_endian(t.substr(24, 8));
    if (offset_width_ < 1 || offset_width_ > 8 || ref_width_ < 1 || ref_width_ > 8) return "bad trailer widths";
    if (count_ == 0 || top_ >= count_) return "bad object count or top object";
    if (table_ <= header_size || table_ >= end_) return "offset table outside the file";
    if (count_ > (end_ - table_) / offset_width_) return "offset table runs past the trailer";
    return std::nullopt;
  }

  static uint64_t big_endian(std::string_view bytes) {
    uint64_t v = 0;
    for (char c : bytes) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
  }

  bool offset_of(uint64_t ref, uint64_t& out) const {
    if (ref >= count_) return false;
    if (!number(table_ + ref * offset_width_, offset_width_, out)) return false;
    return out >= header_size && out < table_;
  }

  // The count in the marker's low nibble, or the integer object after it when the nibble is 0xF.
  bool length(uint8_t info, uint64_t& pos, uint64_t& out) const {
    if (info != 0xF) {
      out = info;
      return true;
    }
    uint64_t marker = 0;
    if (!number(pos, 1, marker) || (marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
    const std::size_t width = std::size_t{1} << (marker & 0x0F);
    if (!number(pos + 1, width, out)) return false;
    pos += 1 + width;
    return true;
  }

  // True when `count` elements of `width` bytes from `pos` lie inside the objects.
  bool fits(uint64_t pos, uint64_t count, uint64_t width) const { return pos <= end_ && count <= (end_ - pos) / width; }

  Result<Value> object(uint64_t ref, std::size_t depth) {
    uint64_t off = 0;
    if (!offset_of(ref, off)) return parse_error("object reference or offset out of range");
    if (const char* over = budget_.take_value()) return parse_error(over);
    const uint8_t marker = static_cast<uint8_t>(in_[off]);
    const uint8_t info = marker & 0x0F;
    uint64_t pos = off + 1;
    switch (marker >> 4) {
      case 0x0:
        return scalar(info);
      case 0x1:
        return integer(info, pos);
      case 0x2:
        return real(info, pos);
      case 0x3:
        return date(info, pos);
      case 0x4:
        return bytes(Kind::data, info, pos);
      case 0x5:
        return ascii(info, pos);
      case 0x6:
        return utf16(info, pos);
      case 0x8:
        return uid(info, pos);
      case 0xA:
        return container(ref, Kind::array, info, pos, depth);
      case 0xD:
        return container(ref, Kind::dict, info, pos, depth);
      default:
        return parse_error("unknown object type");
    }
  }

  static Result<Value> scalar(uint8_t info) {
    if (info != 0x8 && info != 0x9) return parse_error("unsupported simple value");
    Value v;
    v.kind = Kind::boolean;
    v.boolean = info == 0x9;
    return v;
  }

  Result<Value> integer(uint8_t info, uint64_t pos) const {
    Value v;
    v.kind = Kind::integer;
    uint64_t low = 0;
    if (info <= 3) {
      if (!number(pos, std::size_t{1} << info, low)) return parse_error("integer past the end");
      // Only the 8-byte form is signed; the shorter ones are unsigned.
      v.integer = static_cast<int64_t>(low);
      return v;
    }
    uint64_t high = 0;
    if (info != 4 || !number(pos, 8, high) || !number(pos + 8, 8, low)) return parse_error("bad integer");
    // 16 bytes hold a signed 128-bit number: keep it when it fits in 64 bits either way.
    if (high == 0) {
      v.integer = static_cast<int64_t>(low);
      v.big_unsigned = low > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    } else if (high == ~uint64_t{0} && (low >> 63) == 1) {
      v.integer = static_cast<int64_t>(low);
    } else {
      return parse_error("integer out of range");
    }
    return v;
  }

  Result<Value> real(uint8_t info, uint64_t pos) const {
    Value v;
    v.kind = Kind::real;
    uint64_t raw = 0;
    if (info == 2 && number(pos, 4, raw)) {
      v.real = std::bit_cast<float>(static_cast<uint32_t>(raw));
    } else if (info == 3 && number(pos, 8, raw)) {
      v.real = std::bit_cast<double>(raw);
    } else {
      return parse_error("bad real");
    }
    return v;
  }

  Result<Value> date(uint8_t info, uint64_t pos) const {
    uint64_t raw = 0;
    if (info != 3 || !number(pos, 8, raw)) return parse_error("bad date");
    Value v;
    v.kind = Kind::date;
    v.date = ticks_from_2001_seconds(std::bit_cast<double>(raw));
    return v;
  }

  Result<Value> bytes(Kind kind, uint8_t info, uint64_t pos) {
    uint64_t n = 0;
    if (!length(info, pos, n) || !fits(pos, n, 1)) return parse_error("data or text past the end");
    if (const char* over = budget_.take_bytes(n)) return parse_error(over);
    Value v;
    v.kind = kind;
    v.bytes.assign(in_.data() + pos, n);
    return v;
  }

  Result<Value> ascii(uint8_t info, uint64_t pos) {
    auto v = bytes(Kind::text, info, pos);
    if (!v) return v;
    for (char c : v->bytes)
      if (static_cast<uint8_t>(c) >= 0x80) return parse_error("non-ASCII byte in an ASCII string");
    return v;
  }

  Result<Value> utf16(uint8_t info, uint64_t pos) {
    uint64_t units = 0;
    if (!length(info, pos, units) || !fits(pos, units, 2)) return parse_error("UTF-16 text past the end");
    if (const char* over = budget_.take_bytes(units * 3)) return parse_error(over);
    Value v;
    v.kind = Kind::text;
    for (uint64_t k = 0; k < units; ++k) {
      uint32_t cp = unit(pos + 2 * k);
      if (cp >= 0xDC00 && cp <= 0xDFFF) return parse_error("unpaired low surrogate");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        const uint32_t low = k + 1 < units ? unit(pos + 2 * (k + 1)) : 0;
        if (low < 0xDC00 || low > 0xDFFF) return parse_error("unpaired high surrogate");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
      append_utf8(v.bytes, cp);
    }
    return v;
  }

  uint32_t unit(uint64_t pos) const {
    return (static_cast<uint32_t>(static_cast<uint8_t>(in_[pos])) << 8) | static_cast<uint8_t>(in_[pos + 1]);
  }

  Result<Value> uid(uint8_t info, uint64_t pos) const {
    uint64_t raw = 0;
    if (info > 7 || !number(pos, info + 1u, raw)) return parse_error("bad uid");
    Value v;
    v.kind = Kind::uid;
    v.integer = static_cast<int64_t>(raw);
    v.big_unsigned = raw > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return v;
  }

  Result<Value> container(uint64_t ref, Kind kind, uint8_t info, uint64_t pos, std::size_t depth) {
    if (!budget_.depth_allowed(depth + 1)) return parse_error("nested too deeply");
    if (active_[ref]) return parse_error("reference cycle");
    uint64_t n = 0;
    const uint64_t lists = kind == Kind::dict ? 2 : 1;
    if (!length(info, pos, n) || !fits(pos, n, ref_width_ * lists)) return parse_error("container past the end");
    active_[ref] = 1;
    auto v = members(kind, n, pos, depth);
    active_[ref] = 0;
    return v;
  }

  // The lists get their whole length at once, taken from the budget first: a shared object copied
  // into them costs its slot there, and no list holds room it was not charged for.
  Result<Value> members(Kind kind, uint64_t n, uint64_t pos, std::size_t depth) {
    Value v;
    v.kind = kind;
    if (const char* over = budget_.take_slots(n, kind == Kind::dict)) return parse_error(over);
    v.items.reserve(n);
    if (kind == Kind::dict) v.keys.reserve(n);
    const uint64_t values_at = kind == Kind::dict ? pos + n * ref_width_ : pos;
    for (uint64_t k = 0; k < n; ++k) {
      uint64_t ref = 0;
      if (kind == Kind::dict) {
        if (!number(pos + k * ref_width_, ref_width_, ref)) return parse_error("key reference past the end");
        auto key = object(ref, depth + 1);
        if (!key) return key;
        if (key->kind != Kind::text) return parse_error("dict key is not text");
        v.keys.push_back(std::move(key->bytes));
      }
      if (!number(values_at + k * ref_width_, ref_width_, ref)) return parse_error("reference past the end");
      auto item = object(ref, depth + 1);
      if (!item) return item;
      v.items.push_back(std::move(*item));
    }
    return v;
  }

  std::string_view in_;
  detail::Budget budget_;
  uint64_t end_ = 0;  // where the trailer starts; every object byte lies before it
  uint8_t offset_width_ = 0;
  uint8_t ref_width_ = 0;
  uint64_t count_ = 0;
  uint64_t top_ = 0;
  uint64_t table_ = 0;
  std::vector<uint8_t> active_;  // 1 for the containers being read: a reference to one is a cycle
};

}  // namespace

platform::Result<Value> parse_binary(std::string_view input, const Limits& limits) {
  if (!input.starts_with("bplist00")) return parse_error("not a binary plist");
  return BinaryReader(input, limits).read();
}

}  // namespace sorvane::plist

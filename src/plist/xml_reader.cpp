// The XML form, read by a small reader of its own that knows only what a property list uses:
// a declaration, comments, a DOCTYPE line naming the external DTD (never fetched, and an internal
// subset refused, so no entity can be declared), the plist element and the value elements. The
// only references are the five predefined entities and numeric character references.
#include <charconv>
#include <limits>
#include <optional>

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "plist/budget.h"
#include "plist/plist.h"

namespace sorvane::plist {
namespace {

using detail::parse_error;
using platform::Result;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Names are ASCII only. Any other byte ends the name, and the tag is then refused because neither
// white space nor a tag end follows.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '.' || c == '-';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The characters XML 1.0 allows.
bool is_xml_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Decodes base64 with white space allowed anywhere. `acc` collects six bits per character and
// gives up a byte whenever eight are waiting, with `bits` counting those still unused. Missing
// padding is accepted; wrong padding is not.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0, pad = 0;
  for (char c : text) {
    if (is_space(c)) continue;
    int v = -1;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      ++pad;
      continue;
    }
    // Once a "=" has been seen, only more of them or white space may follow.
    if (v < 0 || pad > 0) return std::nullopt;
    // Old bits run off the top of `acc` harmlessly, since fewer than 14 low bits are ever still
    // needed.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Two characters in the last group leave 4 bits and call for two "=", three leave 2 bits and
  // call for one. A single character leaves 6 bits, too few for a byte, and is refused.
  if (pad > 2 || bits >= 6 || (pad > 0 && (bits / 2) != pad)) return std::nullopt;
  return out;
}

// A recursive descent reader over one position, `pos_`, that moves forward through the input.
// element picks the reader for a tag, and container calls element again for each child, so the
// depth limit also bounds the recursion. An error ends the whole read, which is why most methods
// leave `pos_` wherever they failed; close_tag is the exception, as its callers try it before
// other forms.
class XmlReader {
 public:
  XmlReader(std::string_view in, const Limits& limits) : in_(in), budget_(limits, in.size()) {}

  Result<Value> read() {
    if (in_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    // The whole input is checked once, before any parsing. Later steps cut it only at ASCII
    // characters and copy bytes from 0x80 up unchecked, so the texts they build stay valid UTF-8.
    if (!is_valid_utf8(in_)) return parse_error("XML plist is not UTF-8");
    if (auto bad = prolog()) return parse_error(*bad);
    auto root = open_tag();
    if (!root || root->name != "plist" || root->empty) return parse_error("no plist element");
    // The result can be ignored here and below: an unclosed comment leaves `pos_` at its "<",
    // where the open_tag, close_tag or end-of-input check that follows fails.
    skip_misc();
    auto tag = open_tag();
    if (!tag) return parse_error("plist element holds no value");
    // The top value has no container to charge its slot, so it is charged here.
    if (const char* over = budget_.take_slots(1, false)) return parse_error(over);
    // Depth counts from 1, so with max_depth 64 exactly 64 nested containers are allowed. Plain
    // values inside the innermost one are not tested.
    auto value = element(*tag, 1);
    if (!value) return value;
    skip_misc();
    if (!close_tag("plist")) return parse_error("plist element not closed after its value");
    skip_misc();
    if (pos_ != in_.size()) return parse_error("content after the plist element");
    return value;
  }

 private:
  struct Tag {
    // A view into the input, so the tag stays usable after `pos_` has moved on and can be matched
    // against its end tag.
    std::string_view name;
    bool empty = false;  // <name/>
  };

  bool starts(std::string_view s) const { return in_.substr(pos_).starts_with(s); }
  void skip_space() {
    while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
  }
  // Moves past the next `end`; false when there is none.
  bool skip_past(std::string_view end) {
    const std::size_t at = in_.find(end, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + end.size();
    return true;
  }

  // White space, comments and processing instructions, which carry nothing a plist needs.
  bool skip_misc() {
    for (;;) {
      skip_space();
      if (starts("<!--")) {
        if (!skip_past("-->")) return false;
      } else if (starts("<?")) {
        if (!skip_past("?>")) return false;
      } else {
        return true;
      }
    }
  }

  std::optional<std::string> prolog() {
    // The white space after "<?xml" tells the declaration from an instruction such as
    // "<?xml-stylesheet", which skip_misc passes over.
    if (starts("<?xml") && pos_ + 5 < in_.size() && is_space(in_[pos_ + 5])) {
      const std::size_t end = in_.find("?>", pos_);
      if (end == std::string_view::npos) return "unclosed XML declaration";
      if (auto bad = check_encoding(in_.substr(pos_, end - pos_))) return bad;
      pos_ = end + 2;
    }
    bool doctype_seen = false;
    // Comments may stand before and after the DOCTYPE, so both are taken in a loop until something
    // else appears.
    for (;;) {
      if (!skip_misc()) return "unclosed comment or processing instruction";
      if (!starts("<!DOCTYPE")) return std::nullopt;
      if (doctype_seen) return "second DOCTYPE";
      doctype_seen = true;
      if (auto bad = doctype()) return bad;
    }
  }

  static std::optional<std::string> check_encoding(std::string_view decl) {
    const std::size_t at = decl.find("encoding");
    // Without a named encoding the input counts as UTF-8, which read has already checked.
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = trimmed(decl.substr(at + 8));
    if (rest.empty() || rest.front() != '=') return "bad encoding declaration";
    rest = trimmed(rest.substr(1));
    if (rest.size() < 2 || (rest.front() != '"' && rest.front() != '\'')) return "bad encoding declaration";
    // The search starts at 1 to pass the opening quote and looks for the same kind of quote.
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return "bad encoding declaration";
    std::string name(rest.substr(1, close - 1));
    // Encoding names ignore case, so "utf-8" is accepted too.
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (name != "UTF-8" && name != "UTF8") return "unsupported encoding " + name;
    return std::nullopt;
  }

  // <!DOCTYPE plist PUBLIC "..." "..."> is passed over; an internal subset ("[") is refused,
  // because entity declarations live there.
  std::optional<std::string> doctype() {
    pos_ += 9;
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '>') {
        ++pos_;
        return std::nullopt;
      }
      if (c == '[') return "DOCTYPE with an internal subset";
      if (c == '<') return "bad DOCTYPE";
      if (c == '"' || c == '\'') {
        const std::size_t close = in_.find(c, pos_ + 1);
        if (close == std::string_view::npos) return "unclosed DOCTYPE literal";
        // Jumping to the closing quote keeps a ">" or "[" inside a literal from being taken for
        // markup; the increment below then steps past the quote.
        pos_ = close;
      }
      ++pos_;
    }
    return "unclosed DOCTYPE";
  }

  // A start tag at the current position; its attributes are checked for form and not kept.
  std::optional<Tag> open_tag() {
    // End tags, comments, CDATA, declarations and instructions also begin with "<" but are no
    // start tags.
    if (!starts("<") || starts("</") || starts("<!") || starts("<?")) return std::nullopt;
    ++pos_;
    const std::size_t start = pos_;
    while (pos_ < in_.size() && is_name_char(in_[pos_])) ++pos_;
    Tag tag{in_.substr(start, pos_ - start)};
    if (tag.name.empty()) return std::nullopt;
    for (;;) {
      // Noted before the space is skipped, because an attribute must be set apart by white space:
      // a="1"b="2" is refused, while "<true/>" needs none.
      const bool spaced = pos_ < in_.size() && is_space(in_[pos_]);
      skip_space();
      if (starts(">")) {
        ++pos_;
        return tag;
      }
      if (starts("/>")) {
        pos_ += 2;
        tag.empty = true;
        return tag;
      }
      if (!spaced || !attribute()) return std::nullopt;
    }
  }

  bool attribute() {
    const std::size_t start = pos_;
    while (pos_ < in_.size() && is_name_char(in_[pos_])) ++pos_;
    if (pos_ == start) return false;
    skip_space();
    if (!starts("=")) return false;
    ++pos_;
    skip_space();
    if (pos_ >= in_.size() || (in_[pos_] != '"' && in_[pos_] != '\'')) return false;
    const std::size_t close = in_.find(in_[pos_], pos_ + 1);
    if (close == std::string_view::npos) return false;
    // XML forbids a bare "<" in an attribute value.
    if (in_.substr(pos_, close - pos_).find('<') != std::string_view::npos) return false;
    pos_ = close + 1;
    return true;
  }

  // Consumes the end tag of `name`, or leaves `pos_` untouched and returns false, so that text,
  // container and boolean can go on to try something else or report their own error.
  bool close_tag(std::string_view name) {
    if (!starts("</")) return false;
    const std::size_t save = pos_;
    pos_ += 2;
    if (!starts(name)) {
      pos_ = save;
      return false;
    }
    pos_ += name.size();
    skip_space();
    // The name was compared only as a prefix, so this test is what keeps "</dictionary>" from
    // closing a "dict".
    if (!starts(">")) {
      pos_ = save;
      return false;
    }
    ++pos_;
    return true;
  }

  // The character data of a text element up to its end tag: references decoded, CDATA kept,
  // comments dropped, line ends normalised to "\n". Any child element is an error.
  Result<std::string> text(const Tag& tag) {
    std::string out;
    // "<string/>" is an empty text. An empty number or date also gets through here and is refused
    // by its own parser.
    if (tag.empty) return out;
    for (;;) {
      if (pos_ >= in_.size()) return parse_error("unclosed text element");
      const char c = in_[pos_];
      if (c == '<') {
        // The end tag is tried first; what remains may only be a comment or CDATA.
        if (close_tag(tag.name)) break;
        if (starts("<!--")) {
          if (!skip_past("-->")) return parse_error("unclosed comment");
        } else if (starts("<![CDATA[")) {
          pos_ += 9;
          // Inside CDATA "&" and "<" are plain characters, so the piece is copied up to "]]>"
          // without looking for references.
          const std::size_t end = in_.find("]]>", pos_);
          if (end == std::string_view::npos) return parse_error("unclosed CDATA");
          if (!append_chars(out, in_.substr(pos_, end - pos_))) return parse_error("control character in text");
          pos_ = end + 3;
        } else {
          return parse_error("element inside a text element");
        }
      } else if (c == '&') {
        if (!reference(out)) return parse_error("bad reference");
      } else {
        const std::size_t end = in_.find_first_of("<&", pos_);
        const std::size_t stop = end == std::string_view::npos ? in_.size() : end;
        if (!append_chars(out, in_.substr(pos_, stop - pos_))) return parse_error("control character in text");
        pos_ = stop;
      }
    }
    // Charged once the text is complete, which is at most as long as its source, since each
    // reference is longer than the character it stands for. Keys, numbers and dates are charged
    // too, and data by the length of its base64 text.
    if (const char* over = budget_.take_bytes(out.size())) return parse_error(over);
    return out;
  }

  static bool append_chars(std::string& out, std::string_view raw) {
    for (std::size_t k = 0; k < raw.size(); ++k) {
      const auto b = static_cast<uint8_t>(raw[k]);
      if (b == '\r') {
        out.push_back('\n');
        // "\r\n" becomes one "\n", and a lone "\r" becomes one as well.
        if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
        continue;
      }
      if (b < 0x20 && b != '\t' && b != '\n') return false;
      out.push_back(static_cast<char>(b));
    }
    return true;
  }

  bool reference(std::string& out) {
    const std::size_t semi = in_.find(';', pos_);
    // The longest name accepted is 11 characters, ample for "#x10FFFF", so a stray "&" is not
    // paired with a semicolon far away.
    if (semi == std::string_view::npos || semi - pos_ > 12) return false;
    const std::string_view name = in_.substr(pos_ + 1, semi - pos_ - 1);
    pos_ = semi + 1;
    static constexpr std::pair<std::string_view, char> predefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : predefined)
      if (name == entity) {
        out.push_back(c);
        return true;
      }
    if (name.size() < 2 || name[0] != '#') return false;
    // Only a small "x" marks hexadecimal, as in XML. "&#X41;" is read as decimal and fails on the
    // "X".
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    uint32_t cp = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // The whole of `digits` must be used up: "&#65;" gives "A", "&#6z;" fails. The last test
    // refuses surrogates, zero and other code points XML bars, which append_utf8 would otherwise
    // be handed.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || !is_xml_char(cp)) return false;
    append_utf8(out, cp);
    return true;
  }

  // Builds the value of a start tag already consumed and reads through its end tag. Each call
  // counts one value, containers included; dict keys do not pass through here.
  Result<Value> element(const Tag& tag, std::size_t depth) {
    if (const char* over = budget_.take_value()) return parse_error(over);
    const std::string_view n = tag.name;
    if (n == "dict" || n == "array") return container(tag, depth);
    if (n == "true" || n == "false") return boolean(tag);
    // All remaining kinds are text first and are then parsed from it. An unknown name is refused
    // only after its content has been read, so a child element inside it is reported first.
    auto content = text(tag);
    if (!content) return content.error();
    Value v;
    if (n == "string") {
      v.kind = Kind::text;
      v.bytes = std::move(*content);
      return v;
    }
    if (n == "data") {
      auto decoded = base64_decode(*content);
      if (!decoded) return parse_error("bad base64 data");
      v.kind = Kind::data;
      v.bytes = std::move(*decoded);
      return v;
    }
    // White space around numbers and dates is dropped, whereas a string keeps its own.
    if (n == "integer") return integer(trimmed(*content));
    if (n == "real") return real(trimmed(*content));
    if (n == "date") return date(trimmed(*content));
    return parse_error("unknown element " + std::string(n));
  }

  Result<Value> boolean(const Tag& tag) {
    // "<true/>" and "<true></true>" are both accepted, but not even a space may stand between the
    // tags.
    if (!tag.empty && !close_tag(tag.name)) return parse_error("boolean element with content");
    Value v;
    v.kind = Kind::boolean;
    v.boolean = tag.name == "true";
    return v;
  }

  // Reads the sign apart from the digits, so the magnitude can use all 64 bits and a sign may
  // precede hexadecimal: "-0x10" gives -16. from_chars takes no sign for an unsigned number, so a
  // second one fails.
  static Result<Value> integer(std::string_view s) {
    Value v;
    v.kind = Kind::integer;
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    int base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
      s.remove_prefix(2);
      base = 16;
    }
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return parse_error("bad integer");
    constexpr uint64_t int64_max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
      // The negative range reaches one further than the positive. A magnitude of 2^63 is allowed
      // and, negated as unsigned to avoid signed overflow, becomes INT64_MIN.
      if (magnitude > int64_max + 1) return parse_error("integer out of range");
      v.integer = static_cast<int64_t>(0 - magnitude);
    } else {
      v.integer = static_cast<int64_t>(magnitude);
      // From 2^63 up the bits are kept in the signed field and this flag marks them:
      // 18446744073709551615 is stored as -1 with the flag set.
      v.big_unsigned = magnitude > int64_max;
    }
    return v;
  }

  static Result<Value> real(std::string_view s) {
    // from_chars accepts a leading minus but no plus.
    if (s.starts_with("+")) s.remove_prefix(1);
    Value v;
    v.kind = Kind::real;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v.real);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return parse_error("bad real");
    return v;
  }

  static Result<Value> date(std::string_view s) {
    auto t = parse_rfc3339(s);
    if (!t) return parse_error("bad date");
    Value v;
    v.kind = Kind::date;
    // Four-digit years always fit in ticks.
    v.date = ticks_of(*t);
    return v;
  }

  Result<Value> container(const Tag& tag, std::size_t depth) {
    if (!budget_.depth_allowed(depth)) return parse_error("nested too deeply");
    Value v;
    v.kind = tag.name == "dict" ? Kind::dict : Kind::array;
    if (tag.empty) return v;
    for (;;) {
      if (!skip_misc()) return parse_error("unclosed comment");
      // Tried before open_tag, so an empty container or the end after the last child returns here.
      // In a dict this comes only between entries; a key directly followed by the end tag is an
      // error.
      if (close_tag(tag.name)) return v;
      auto next = open_tag();
      if (!next) return parse_error("expected an element in " + std::string(tag.name));
      if (v.kind == Kind::dict) {
        if (next->name != "key") return parse_error("dict entry without a key");
        auto key = text(*next);
        if (!key) return key.error();
        if (!skip_misc()) return parse_error("unclosed comment");
        next = open_tag();
        if (!next) return parse_error("dict key without a value");
        // The key goes in before its value is read. If the value fails, the whole dict is dropped,
        // so a dict that is returned has lists of equal length. Repeated keys are all kept.
        v.keys.push_back(std::move(*key));
      }
      // The number of children is not known ahead, so slots are charged one by one, each before
      // its child is read.
      if (const char* over = budget_.take_slots(1, v.kind == Kind::dict)) return parse_error(over);
      auto item = element(*next, depth + 1);
      if (!item) return item;
      v.items.push_back(std::move(*item));
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  detail::Budget budget_;
};

}  // namespace

// The reader holds only a view of `input`, but the tree it returns owns its strings and does not
// depend on the input afterwards.
platform::Result<Value> parse_xml(std::string_view input, const Limits& limits) {
  return XmlReader(input, limits).read();
}

}  // namespace sorvane::plist

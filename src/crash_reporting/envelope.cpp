/*
 * Converts envelopes to and from text: a JSON header line, then for each item a JSON header line
 * and its payload. The length in an item header exists only in the text: serialize_envelope
 * computes it and parse_envelope uses it and removes it. One malformed header or a payload cut
 * short rejects the whole envelope.
 */
#include "crash_reporting/envelope.h"

#include "crash_reporting/event_id.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

// With exceptions turned off, bad JSON comes back as a discarded value; arrays and plain values
// are refused as well.
std::optional<json> parse_object(std::string_view line) {
  json value = json::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Moves `rest` past the line break; without one, the whole remainder is the line and `rest`
// becomes empty.
std::string_view take_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

std::string serialize_envelope(const Envelope& envelope) {
  std::string out = compact_json(envelope.header);
  out += '\n';
  for (const auto& item : envelope.items) {
    json header = item.header;
    // Replaces any length already there. Counted in bytes, it lets a payload contain line breaks.
    header["length"] = item.payload.size();
    out += compact_json(header);
    out += '\n';
    out += item.payload;
    out += '\n';
  }
  return out;
}

std::optional<Envelope> parse_envelope(std::string_view text) {
  std::string_view rest = text;
  Envelope envelope;
  auto header = parse_object(take_line(rest));
  if (!header) return std::nullopt;
  envelope.header = std::move(*header);
  while (!rest.empty()) {
    const std::string_view header_line = take_line(rest);
    // Allows one extra line break at the end; an empty line with more text after it fails as a
    // header.
    if (header_line.empty() && rest.empty()) break;
    auto item_header = parse_object(header_line);
    if (!item_header) return std::nullopt;
    EnvelopeItem item;
    auto length = item_header->find("length");
    // A missing, negative or non-integer length makes the payload end at the next line break
    // instead.
    if (length != item_header->end() && length->is_number_unsigned()) {
      const auto n = length->get<uint64_t>();
      // Must precede the cut, as substr would silently shorten the payload.
      if (n > rest.size()) return std::nullopt;
      item.payload = std::string(rest.substr(0, n));
      rest.remove_prefix(n);
      // With length 5, "ab\ncd\n" gives "ab\ncd", and the separator after it is skipped.
      if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    } else {
      item.payload = std::string(take_line(rest));
    }
    item_header->erase("length");
    item.header = std::move(*item_header);
    envelope.items.push_back(std::move(item));
  }
  return envelope;
}

// `event` must be a JSON object, as value() throws on other types; a missing id becomes an empty
// string.
Envelope event_envelope(const json& event) {
  Envelope envelope;
  envelope.header["event_id"] = event.value("event_id", "");
  envelope.items.push_back({json{{"type", "event"}}, compact_json(event)});
  return envelope;
}

}  // namespace sorvane::crash_reporting

#pragma once
// Envelopes: the service's upload format, one header line and items of a header line each followed
// by their payload bytes and a newline.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::crash_reporting {

struct EnvelopeItem {
  nlohmann::json header;  // `type` and the item's own keys; `length` is written from the payload
  std::string payload;
};

struct Envelope {
  nlohmann::json header = nlohmann::json::object();
  std::vector<EnvelopeItem> items;
};

// The envelope's bytes: compact JSON with sorted keys, each item header given its `length`.
std::string serialize_envelope(const Envelope& envelope);

// Reads envelope text; an item without `length` runs to the next newline. nullopt when a header
// is not a JSON object or a length runs past the end. Pure.
std::optional<Envelope> parse_envelope(std::string_view text);

// One event as an envelope of one "event" item, headed by its event id.
Envelope event_envelope(const nlohmann::json& event);

}  // namespace sorvane::crash_reporting

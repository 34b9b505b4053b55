/*
 * Turns a command's channel argument into a ChannelId: decode_channel fetches the raw JSON through
 * ArgReader, lets channel_id judge it and turns a refusal into InvalidArgs.
 */
#include "runtime/channel.h"

#include <limits>
#include <string>

namespace sorvane {

ChannelOpener unheard_channels() {
  return [](ChannelId id) { return Channel{id, [](Json) {}}; };
}

std::optional<ChannelId> channel_id(const Json& value) {
  // The size test refuses extra members: {"channel": 7} gives handle 7, but {"channel": 7, "x": 1}
  // gives nullopt.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto member = value.find("channel");
  if (member == value.end() || !member->is_number_integer()) return std::nullopt;
  if (member->is_number_unsigned()) {
    const uint64_t n = member->get<uint64_t>();
    if (n == 0 || n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return ChannelId{static_cast<uint32_t>(n)};
  }
  const int64_t n = member->get<int64_t>();
  if (n <= 0 || n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return ChannelId{static_cast<uint32_t>(n)};
}

ChannelId decode_channel(const ArgReader& args, std::string_view key) {
  const Json value = args.required<Json>(key);
  if (auto id = channel_id(value)) return *id;
  // A value that is not an object is reported by its type; a malformed object, such as {"channel":
  // 0}, is quoted whole.
  if (!value.is_object()) args.fail(key, invalid_type_message(value, "a channel"));
  args.fail(key, "invalid value: " + dump_json(value) + ", expected a channel {\"channel\": handle}");
}

}  // namespace sorvane

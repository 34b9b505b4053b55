#pragma once
// A message channel the page opens for one command: the page registers a callback with the
// bridge's transformCallback and passes {"channel": handle} as the argument; the back end sends
// messages on it, which reach that callback in the order they were sent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "runtime/args.h"

namespace sorvane {

// The page's callback handle of a channel, as the argument carried it.
struct ChannelId {
  uint32_t handle = 0;
  friend bool operator==(ChannelId, ChannelId) = default;
};

// An open channel. `send` may be called from any thread; messages arrive in call order.
struct Channel {
  ChannelId id;
  std::function<void(Json)> send;
};

// Opens the channel of a handle for the page that made the request. Thread-safe.
using ChannelOpener = std::function<Channel(ChannelId)>;

// The opener of a request that no page listens to: its channels drop every message.
ChannelOpener unheard_channels();

// The handle of a channel value: an object whose only member "channel" is an integer from 1 to
// 4294967295. nullopt for anything else. Pure.
std::optional<ChannelId> channel_id(const Json& value);

// The required channel argument `key`; a missing or malformed value throws InvalidArgs with the
// bridge's invalid-arguments text.
ChannelId decode_channel(const ArgReader& args, std::string_view key);

}  // namespace sorvane

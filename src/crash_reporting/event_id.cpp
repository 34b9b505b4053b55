#include "crash_reporting/event_id.h"

#include <array>
#include <cstdint>
#include <random>

#include "platform/random.h"

namespace sorvane::crash_reporting {

std::string new_event_id() {
  std::array<uint8_t, 16> bytes{};
  if (!platform::random_bytes(bytes)) {
    // The kernel's source is present on every system this runs on; random_device reads the same
    // pool.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<uint8_t>(device());
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (uint8_t b : bytes) {
    id += hex[b >> 4];
    id += hex[b & 0x0F];
  }
  return id;
}

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sorvane::crash_reporting

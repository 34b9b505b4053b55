#pragma once
// The JSON types of the bridge. Records keep their fields in declared order (ordered_json);
// answers built as maps use MapJson, whose keys come out in ascending byte order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sorvane {

using Json = nlohmann::ordered_json;
using MapJson = nlohmann::json;

// The value, or null when there is none.
template <class J = Json, class T>
J or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}

// Compact JSON text; invalid UTF-8 in strings is replaced by U+FFFD instead of throwing.
inline std::string dump_json(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace sorvane

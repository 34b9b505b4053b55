#pragma once
// The JSON types of the bridge. Records keep their fields in declared order (ordered_json);
// answers built as maps use MapJson, whose keys come out in ascending byte order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

using Json = nlohmann::ordered_json;
using MapJson = nlohmann::json;

// The value, or null when there is none.
template <class J = Json, class T>
J or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}

// Reads JSON text keeping every member of an object as written, in order, a repeated key
// included: a lookup finds its first member, and a reader that refuses repeated keys sees them
// when it walks the members (nlohmann's own parser keeps only the last). Text that is no JSON, or
// that has more than white space after its value, gives a discarded value (is_discarded()).
Json parse_json_as_written(std::string_view text);

// Compact JSON text; invalid UTF-8 in strings is replaced by U+FFFD instead of throwing.
inline std::string dump_json(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Appends `text` as a JSON string, byte for byte as dump_json writes it: for writers of large
// answers that write their text directly rather than build a value only to write it.
void append_json_string(std::string& out, std::string_view text);

}  // namespace sorvane

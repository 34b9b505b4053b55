/*
 * Picks the binary or XML reader by the input's first bytes, and looks up dict values by key.
 */
#include "plist/plist.h"

namespace sorvane::plist {

const Value* Value::find(std::string_view key) const {
  if (kind != Kind::dict) return nullptr;
  // Testing before the decrement ends the loop after index 0.
  for (std::size_t k = keys.size(); k-- > 0;)
    if (keys[k] == key) return &items[k];
  return nullptr;
}

platform::Result<Value> parse(std::string_view input, const Limits& limits) {
  if (input.starts_with("bplist00")) return parse_binary(input, limits);
  return parse_xml(input, limits);
}

}  // namespace sorvane::plist

#pragma once
// What both property-list fuzzers check beyond "no crash": every date in a tree that has RFC 3339
// text reads back as the same point in time, and no text holds ill-formed UTF-8.
#include <cstdlib>

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "plist/plist.h"

namespace sorvane::plist {

inline void check_tree(const Value& v) {
  if (v.kind == Kind::date && v.date) {
    if (auto text = format_rfc3339_utc(*v.date)) {
      auto back = parse_rfc3339(*text);
      if (!back || ticks_of(*back) != v.date) std::abort();
    }
  }
  if (v.kind == Kind::text && !is_valid_utf8(v.bytes)) std::abort();
  if (v.kind == Kind::dict && v.keys.size() != v.items.size()) std::abort();
  for (const Value& item : v.items) check_tree(item);
}

}  // namespace sorvane::plist

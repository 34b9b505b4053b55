/*
 * Turns cleanup candidates into JSON objects and wraps a list of them, with a photo flag and an
 * optional warning, into one batch object.
 */
#include "cleanup/candidate.h"

namespace sorvane::cleanup {

MapJson to_map_json(const CleanupCandidate& c) {
  MapJson j = MapJson::object();
  j["path"] = c.path;
  j["cat"] = c.cat;
  j["kind"] = c.kind;
  j["size"] = c.size;
  j["files"] = c.files;
  // A candidate without an item still carries the key, with null as its value.
  j["item"] = c.item ? scan::to_map_json(*c.item) : MapJson(nullptr);
  j["modified"] = or_null<MapJson>(c.modified);
  j["used"] = or_null<MapJson>(c.used);
  j["exclusive"] = or_null<MapJson>(c.exclusive);
  j["steam"] = or_null<MapJson>(c.steam);
  return j;
}

MapJson to_batch_json(bool has_photos, const std::vector<CleanupCandidate>& items,
                      const std::optional<std::string>& warning) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  MapJson list = MapJson::array();
  for (const CleanupCandidate& c : items) list.push_back(to_map_json(c));
  return MapJson{{"hasPhotos", has_photos}, {"items", std::move(list)}, {"warning", or_null<MapJson>(warning)}};
}

}  // namespace sorvane::cleanup

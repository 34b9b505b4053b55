#include "cleanup/candidate.h"

namespace sorvane::cleanup {
namespace {

template <class T>
MapJson or_null(const std::optional<T>& value) {
  return value ? MapJson(*value) : MapJson(nullptr);
}

}  // namespace

MapJson to_map_json(const CleanupCandidate& c) {
  MapJson j = MapJson::object();
  j["path"] = c.path;
  j["cat"] = c.cat;
  j["kind"] = c.kind;
  j["size"] = c.size;
  j["files"] = c.files;
  j["item"] = c.item ? scan::to_map_json(*c.item) : MapJson(nullptr);
  j["modified"] = or_null(c.modified);
  j["used"] = or_null(c.used);
  j["exclusive"] = or_null(c.exclusive);
  j["steam"] = or_null(c.steam);
  return j;
}

MapJson to_batch_json(bool has_photos, const std::vector<CleanupCandidate>& items,
                      const std::optional<std::string>& warning) {
  MapJson list = MapJson::array();
  for (const CleanupCandidate& c : items) list.push_back(to_map_json(c));
  return MapJson{{"hasPhotos", has_photos}, {"items", std::move(list)}, {"warning", or_null(warning)}};
}

}  // namespace sorvane::cleanup

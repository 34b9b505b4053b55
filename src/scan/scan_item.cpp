#include "scan/scan_item.h"

namespace sorvane::scan {

std::optional<Category> category_from_label(std::string_view text) {
  for (std::size_t i = 0; i < category_labels.size(); ++i)
    if (category_labels[i] == text) return static_cast<Category>(i);
  return std::nullopt;
}

Json to_json(const ScanItem& item) {
  Json j = Json::object();
  j["path"] = item.path;
  j["size"] = item.size;
  j["summary"] = item.summary;
  j["cat"] = label(item.cat);
  return j;
}

MapJson to_map_json(const ScanItem& item) {
  return MapJson{{"cat", label(item.cat)}, {"path", item.path}, {"size", item.size}, {"summary", item.summary}};
}

}  // namespace sorvane::scan

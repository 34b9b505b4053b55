/*
 * Writes a scan item as JSON in two member orders, each as a value and as text, and finds a
 * category by its label. A member added to one form must be added to its twin.
 */
#include "scan/scan_item.h"

namespace sorvane::scan {

// The label's index is cast to Category, so category_labels must keep the enum's order; the match
// is exact.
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

void append_json_text(std::string& out, const ScanItem& item) {
  out += R"({"path":)";
  // The literals hold no quotes around the path or label, because append_json_string adds them.
  append_json_string(out, item.path);
  out += R"(,"size":)";
  out += std::to_string(item.size);
  out += item.summary ? R"(,"summary":true,"cat":)" : R"(,"summary":false,"cat":)";
  append_json_string(out, label(item.cat));
  out.push_back('}');
}

void append_map_json_text(std::string& out, const ScanItem& item) {
  out += R"({"cat":)";
  append_json_string(out, label(item.cat));
  out += R"(,"path":)";
  append_json_string(out, item.path);
  out += R"(,"size":)";
  out += std::to_string(item.size);
  out += item.summary ? R"(,"summary":true})" : R"(,"summary":false})";
}

MapJson to_map_json(const ScanItem& item) {
  return MapJson{{"cat", label(item.cat)}, {"path", item.path}, {"size", item.size}, {"summary", item.summary}};
}

}  // namespace sorvane::scan

#pragma once
// Requests and answers of the command tests: the `scan` command's arguments, the answer line of
// one request, and the local data folder of a test's home.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {

// The arguments of `scan`: `volume` is left out when null; `disk` is always false.
struct ScanArgs {
  bool quick = false;
  bool refresh = false;
  bool remember = false;
  HJson volume = nullptr;
};
inline HJson scan_args(const ScanArgs& a = {}) {
  HJson args{{"quick", a.quick}, {"disk", false}, {"remember", a.remember}, {"refresh", a.refresh}};
  if (!a.volume.is_null()) args["volume"] = a.volume;
  return args;
}

// The answer line of request `id` among `lines`; null when there is none.
inline HJson answer_of(const std::vector<HJson>& lines, int id) {
  for (const auto& l : lines)
    if (l.contains("id") && l["id"] == id) return l;
  return HJson();
}

// The application's local data folder (or `name` in it) relative to a test home whose
// XDG_DATA_HOME is home/.local/share, the harness's default.
inline std::string data_relative(std::string_view name = "") {
  std::string path = ".local/share/" + std::string(platform::app_identifier);
  if (!name.empty()) path += "/" + std::string(name);
  return path;
}
inline std::string data_folder(const TempTree& home) { return home.path(data_relative()); }

// `path` with every link and "." or ".." resolved; the path must exist.
inline std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

}  // namespace sorvane::testing

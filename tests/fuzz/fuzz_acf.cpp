// libFuzzer target: a game library's application manifest as the cleanup plan reads it from disk
// (steam_app_id), held against the reader of its fields alone: the game folder's id is found
// exactly when the manifest is small valid UTF-8 whose "installdir" names the folder and whose
// "appid" is the id of its file name.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "cleanup/disk_checks.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace sorvane;

constexpr uint32_t app_id = 570;
constexpr std::string_view folder_name = "Game";

// A value is a view into the text, within one line, without a quote.
void check_value(std::string_view text, std::optional<std::string_view> value) {
  if (!value) return;
  const bool inside = value->data() >= text.data() && value->data() + value->size() <= text.data() + text.size();
  if (!inside || value->find_first_of("\"\n") != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::string steamapps = [] {
    const std::string path = fuzz::scratch_folder() + "/Library/steamapps";
    std::filesystem::create_directories(path + "/common/" + std::string(folder_name));
    return path;
  }();
  fuzz::write_file(steamapps + "/appmanifest_" + std::to_string(app_id) + ".acf", text);
  const auto found = cleanup::steam_app_id(steamapps + "/common/" + std::string(folder_name));

  const auto installdir = cleanup::acf_value(text, "installdir");
  const auto appid = cleanup::acf_value(text, "appid");
  check_value(text, installdir);
  check_value(text, appid);
  const auto id = appid ? cleanup::parse_u32(*appid) : std::nullopt;
  const bool expected =
      size < cleanup::manifest_size_limit && is_valid_utf8(text) && installdir == folder_name && id == app_id;
  if (found.has_value() != expected || (found && *found != app_id)) std::abort();
  return 0;
}

#pragma once
// The application's one built-in configuration, fixed when the program is built: identity,
// window "main", the page's security policy, the update client's settings, packaging settings.
// Nothing at run time feeds or overrides it.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvane::config {

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string_view pre_release;     // empty: none
  std::string_view build_metadata;  // empty: none
};

struct Identity {
  std::string_view product_name;
  SemanticVersion version;
  std::string_view version_text;
  std::string_view identifier;    // the name of the application local data folder
  std::string_view package_name;  // with "@" and the version it forms the release name
  std::string_view authors;
  std::string_view description;
};

// Window "main". Every setting not listed keeps the shell's default (resizable, decorated,
// visible and focused at start, placed by the system, following the system theme).
struct WindowConfig {
  std::string_view label;
  bool created_at_start = true;
  std::string_view start_page;  // on the application's own origin
  std::string_view title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// The release settings are supplied when the program is built; empty means not configured.
struct UpdaterSettings {
  std::string endpoint;  // https://<host>/sorvane-ai/latest.json, or empty without a host
  std::string pubkey;    // base64 of a two-line minisign public-key file, or empty
  bool require_signed_version = true;
};

struct PackagingSettings {
  std::array<std::string_view, 3> icons;  // relative to config/
  std::string_view frontend_dist;         // relative to config/
  int dev_server_port = 0;
};

struct AppConfiguration {
  Identity identity;
  WindowConfig window;
  std::string_view content_security_policy;
  UpdaterSettings updater;
  std::string_view error_tracking_dsn;  // empty: reports are not configured
  PackagingSettings packaging;
};

// The process's configuration; built on first use, read-only afterwards. Thread-safe.
const AppConfiguration& app_configuration();

// The update client's settings as it reads them: exactly endpoints, pubkey, requireSignedVersion.
nlohmann::ordered_json updater_settings_json(const UpdaterSettings& settings);

// "sorvane-ai@0.1.0", the release name of error reports.
std::string release_name(const Identity& identity);

}  // namespace sorvane::config

/*
 * Builds the update client's configuration from the application's settings, its version and the
 * platform it was built for. The version is parsed first, then the settings pass through the
 * shared reader, and the user agent and test time-outs are added only to a configuration that was
 * accepted. Environment variables are read in test builds only.
 */
#include "app_update/update_settings.h"

#include <cstdlib>

#include "config/app_config.h"
#include "platform/launch.h"
#include "platform/os_info.h"

namespace sorvane::app_update {
namespace {

#ifdef SORVANE_TEST_BUILD
std::optional<std::string> test_setting(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so it cannot blank out a setting.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}
#endif

config::UpdaterSettings settings_of_this_build() {
  // A copy, so test replacements never reach the application's configuration.
  config::UpdaterSettings settings = config::app_configuration().updater;
#ifdef SORVANE_TEST_BUILD
  if (auto host = test_setting("SORVANE_TEST_UPDATE_HOST"))
    settings.endpoint = "https://" + *host + "/sorvane-ai/latest.json";
  if (auto key = test_setting("SORVANE_TEST_UPDATE_PUBKEY")) settings.pubkey = *key;
#endif
  return settings;
}

void apply_test_timeouts([[maybe_unused]] UpdaterConfig& config) {
#ifdef SORVANE_TEST_BUILD
  if (auto stall = test_setting("SORVANE_TEST_STALL_SECONDS")) {
    // Parsing stops at the first non-digit: "5s" gives 5, while "abc" gives 0 and leaves the
    // default in place.
    const long seconds = std::strtol(stall->c_str(), nullptr, 10);
    if (seconds > 0) config.stall_timeout = std::chrono::seconds(seconds);
  }
#endif
}

}  // namespace

// The Windows build is packaged as an NSIS installer, the Linux build as a Debian package.
PlatformValues this_build_platform() {
  const bool windows = platform::installer_start() == platform::InstallerStart::windows_shell;
  return {platform::build_os_family(), platform::build_arch(), windows ? "nsis" : "deb"};
}

platform::Result<UpdaterConfig> this_build_updater() {
  const auto& identity = config::app_configuration().identity;
  auto version = parse_semver(identity.version_text);
  if (!version) return version.error();
  // Replaced test values take this path too, so they meet the same endpoint rules as release
  // settings.
  auto config =
      read_updater_settings(config::updater_settings_json(settings_of_this_build()), *version, this_build_platform());
  if (!config) return config;
  config->user_agent = "sorvane-ai-updater/" + std::string(identity.version_text);
  apply_test_timeouts(*config);
  return config;
}

}  // namespace sorvane::app_update

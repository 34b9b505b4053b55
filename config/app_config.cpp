/*
 * Builds the application's settings once, from literals written here and from the release values
 * supplied at build time, and hands out one shared read-only object. Two helpers turn parts of
 * such settings into the forms other code reads: the update client's JSON and the release name of
 * error reports. An update endpoint exists only when the release settings name a host.
 */
#include "config/app_config.h"

#include "config/release_settings.h"

namespace sorvane::config {
namespace {

// The bridge is a script message handler, not a network endpoint, so the page needs no
// connection at all: connect-src names nothing.
constexpr std::string_view policy =
    "default-src 'self'; connect-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

UpdaterSettings updater_from_release() {
  UpdaterSettings s;
  const std::string host = release::update_endpoint_host;
  // An empty host must leave the endpoint empty: a URL built without a host would still be a
  // non-empty string, and updater_settings_json would list it as an endpoint.
  if (!host.empty()) s.endpoint = "https://" + host + "/sorvane-ai/latest.json";
  s.pubkey = release::update_public_key;
  return s;
}

AppConfiguration make_configuration() {
  // The version stands here twice, as numbers and as text, and release_name uses only the text, so
  // a new version has to change both.
  return AppConfiguration{
      .identity = {.product_name = "Sorvane AI",
                   .version = {.major = 0, .minor = 1, .patch = 0, .pre_release = "", .build_metadata = ""},
                   .version_text = "0.1.0",
                   .identifier = "com.keldrith.sorvaneai",
                   .package_name = "sorvane-ai",
                   .authors = "",
                   .description = ""},
      .window = {.label = "main",
                 .created_at_start = true,
                 .start_page = "index.html",
                 .title = "Sorvane AI",
                 .width = 1280,
                 .height = 840,
                 .min_width = 940,
                 .min_height = 660},
      .content_security_policy = policy,
      .updater = updater_from_release(),
      .error_tracking_dsn = release::error_tracking_dsn,
      .packaging = {.icons = {"icons/icon.icns", "icons/icon.ico", "icons/icon.png"},
                    .frontend_dist = "../frontend/dist",
                    .dev_server_port = 5173},
  };
}

}  // namespace

const AppConfiguration& app_configuration() {
  static const AppConfiguration configuration = make_configuration();
  return configuration;
}

nlohmann::ordered_json updater_settings_json(const UpdaterSettings& settings) {
  auto endpoints = nlohmann::ordered_json::array();
  // Without an endpoint the array is empty; it does not hold one empty string.
  if (!settings.endpoint.empty()) endpoints.push_back(settings.endpoint);
  return {{"endpoints", endpoints}, {"pubkey", settings.pubkey}, {"requireSignedVersion", settings.require_signed_version}};
}

std::string release_name(const Identity& identity) {
  return std::string(identity.package_name) + "@" + std::string(identity.version_text);
}

}  // namespace sorvane::config

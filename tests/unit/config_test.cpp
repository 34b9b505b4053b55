/*
 * Checks the JSON made from the updater settings, the configuration of a build without release
 * settings, and the page files and icons carried by the application context.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/app_context.h"

namespace sorvane::config {
namespace {

TEST(AppConfiguration, UpdaterSettingsHaveExactlyTheClientsKeys) {
  UpdaterSettings settings;
  // An empty endpoint gives an empty array, not an array holding one empty string, while the key
  // is written even when empty.
  EXPECT_EQ(updater_settings_json(settings).dump(), R"({"endpoints":[],"pubkey":"","requireSignedVersion":true})");
  settings.endpoint = "https://updates.example/sorvane-ai/latest.json";
  settings.pubkey = "key";
  EXPECT_EQ(updater_settings_json(settings).dump(),
            R"({"endpoints":["https://updates.example/sorvane-ai/latest.json"],"pubkey":"key","requireSignedVersion":true})");
}

TEST(AppConfiguration, DefaultBuildHasNoReleaseSettings) {
  const auto& config = app_configuration();
  EXPECT_TRUE(config.updater.endpoint.empty());
  EXPECT_TRUE(config.updater.pubkey.empty());
  EXPECT_TRUE(config.error_tracking_dsn.empty());
  EXPECT_EQ(release_name(config.identity), "sorvane-ai@0.1.0");
}

TEST(AppContext, HoldsTheEmbeddedPageAndTheIcons) {
  auto context = build_app_context();
  ASSERT_TRUE(context);
  const auto& assets = (*context)->assets;
  std::vector<std::string_view> keys;
  for (const auto& a : assets) keys.push_back(a.key);
  // Vectors compare element by element, so the order of the assets is checked along with their
  // keys.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"/index.html", "/assets/index-DRw8gnVQ.js",
                                                 "/assets/index-D-UNO3zq.css", "/mark.svg"}));
  std::vector<int> sizes;
  for (const auto& icon : (*context)->icons) {
    sizes.push_back(icon.size);
    // The first eight bytes are compared with the PNG signature, so an icon in another format
    // under the right size still fails.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(icon.png.data()), 8), "\x89PNG\r\n\x1a\n");
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace sorvane::config

/*
 * Checks that the page's document is among the embedded assets, then gathers configuration,
 * grants, scripts and icons into one shared context. The context refers to the configuration and
 * views the embedded data; it owns neither.
 */
#include "config/app_context.h"

#include <algorithm>

namespace sorvane::config {

platform::Result<std::shared_ptr<AppContext>> build_app_context() {
  const auto assets = embedded_assets();
  const bool has_document =
      std::any_of(assets.begin(), assets.end(), [](const EmbeddedAsset& a) { return a.key == "/index.html"; });
  if (!has_document) return platform::Error{platform::ErrorKind::not_found, "the embedded page has no /index.html"};
  return std::make_shared<AppContext>(AppContext{
      .configuration = app_configuration(),
      .grants = bridge_grants(),
      .assets = assets,
      .shell_script = shell_script(),
      .script_hash_source = script_hash_source(),
      .icons = embedded_icons(),
  });
}

}  // namespace sorvane::config

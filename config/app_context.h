#pragma once
// The application context the desktop shell is built from: package information, configuration,
// the permission set and the embedded page.
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"
#include "config/app_config.h"
#include "config/embedded.h"
#include "config/permissions.h"

namespace sorvane::config {

struct AppContext {
  const AppConfiguration& configuration;
  std::span<const BridgeGrant> grants;
  std::span<const EmbeddedAsset> assets;
  std::string_view shell_script;
  std::string_view script_hash_source;
  std::span<const EmbeddedIcon> icons;
};

// Assembles the context. Fails when the embedded page lacks its document "/index.html", which
// every unknown path falls back to. Run once at start-up, on the 8 MiB configuration thread.
platform::Result<std::shared_ptr<AppContext>> build_app_context();

}  // namespace sorvane::config

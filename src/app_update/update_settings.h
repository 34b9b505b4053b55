#pragma once
// The update client of this build: the configuration's updater settings and version, and this
// build's platform values (linux, x86_64, deb).
#include "app_update/update_check.h"

namespace sorvane::app_update {

PlatformValues this_build_platform();

// Release builds take the endpoint and the public key only from the build's release settings.
// Test builds may replace them by SORVANE_TEST_UPDATE_HOST (host[:port]; the endpoint is then
// https://<host>/sorvane-ai/latest.json) and SORVANE_TEST_UPDATE_PUBKEY, and shorten the stall
// time-out with SORVANE_TEST_STALL_SECONDS. Fails with the settings' refusal.
platform::Result<UpdaterConfig> this_build_updater();

}  // namespace sorvane::app_update

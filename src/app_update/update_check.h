#pragma once
// The update client's configuration and its check: endpoint placeholders, the endpoint loop with
// its outcomes, the release manifest, the version order and the platform keys.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_update/semver.h"
#include "base/json.h"
#include "base/result.h"
#include "net/http_client.h"

namespace sorvane::app_update {

// What the endpoint placeholders and the platform keys are made of.
struct PlatformValues {
  std::string target;       // "windows", "linux"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // "nsis", "msi", "deb", "rpm", "appimage", or "unknown"
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  bool require_signed_version = true;
  SemVer current_version;
  PlatformValues platform;
  std::string user_agent;
  std::chrono::milliseconds check_timeout{30'000};  // each endpoint request of a check, in all
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::seconds stall_timeout{30};
  uint64_t max_manifest_bytes = 4 * 1024 * 1024;
  uint64_t max_package_bytes = 512 * 1024 * 1024;
};

// Reads the updater section ({endpoints, pubkey, requireSignedVersion}) of the configuration;
// refuses an endpoint that is not https. Pure.
platform::Result<UpdaterConfig> read_updater_settings(const Json& settings, SemVer current_version,
                                                      PlatformValues platform);

// What a check yields when a newer release exists. Owned by one command or the kept-update slot.
struct UpdateRecord {
  SemVer release;
  std::string version;  // canonical text of `release`
  std::optional<std::string> notes;
  Json raw_manifest;
  std::string download_url;
  std::string signature;
  SemVer current_version;
  std::vector<net::Header> headers;  // configured request headers (none in this application)
  bool relaunch = true;              // ask the installer to start the application again
};

// The running version for a URL: bytes below 0x20, 0x7F, above 0x7F and "+" as %XX. Pure.
std::string percent_encode_version(std::string_view version);
// Replaces the encoded, then the plain forms of {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}}. Pure.
std::string substitute_placeholders(std::string_view url, const SemVer& current, const PlatformValues& platform);
// "target-arch-kind" (only when the kind is known), then "target-arch". Pure.
std::vector<std::string> platform_keys(const PlatformValues& platform);

struct DownloadChoice {
  std::string url;
  std::string signature;
};
struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<DownloadChoice> everywhere;  // the top-level url and signature
  Json platforms;                            // the `platforms` object, or null
};

// The manifest rules; the error is the rule's sentence. Pure.
platform::Result<ReleaseManifest> parse_manifest(const Json& body);
// The platform's download, by `keys` in order; the "None of the fallback platforms" failure. Pure.
platform::Result<DownloadChoice> choose_download(const ReleaseManifest& manifest, const std::vector<std::string>& keys);

// Asks the endpoints in order; an update record, nothing when no newer release exists, or the
// failure text ("Could not check for updates: …", or a bare set-up failure). Blocks on the network;
// any thread; takes no lock.
platform::Result<std::optional<UpdateRecord>> fetch_update(const UpdaterConfig& config);

// The page's description of a record: {version, notes, date}. Pure.
Json update_info(const UpdateRecord& record);

}  // namespace sorvane::app_update

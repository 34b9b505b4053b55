/*
 * Finds out whether a newer release exists and where to download it. read_updater_settings builds
 * the configuration; fetch_update then asks the endpoints in order, takes the first usable
 * manifest, compares its version with the running one and picks the download for this platform.
 * The resulting UpdateRecord carries the signature and the raw manifest along, and update_info
 * turns it into JSON. Nothing is kept between calls: what a check needs is in the configuration
 * passed to it.
 */
#include "app_update/update_check.h"

#include <array>

#include "base/utf8.h"

namespace sorvane::app_update {
namespace {

using platform::Error;
using platform::ErrorKind;

Error failure(std::string text) { return Error{ErrorKind::other, std::move(text)}; }

// The search resumes behind the inserted text, so a value that itself contains `from` is not
// replaced again and the loop ends. `from` must not be empty, as an empty text is found at every
// position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string not_set(std::string_view field) {
  return "the `" + std::string(field) + "` field was not set on the updater response";
}

// A member of another type counts as missing, so a manifest with "version": 2 is reported as
// having no version set.
std::optional<std::string> string_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string key_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + "]";
}

net::HttpRequest manifest_request(const UpdaterConfig& config, std::string url) {
  net::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Accept", "application/json"}, {"User-Agent", config.user_agent}};
  request.total_timeout = config.check_timeout;
  request.connect_timeout = config.connect_timeout;
  request.stall_timeout = config.stall_timeout;
  request.max_body_bytes = config.max_manifest_bytes;
  return request;
}

// One outcome of the endpoint loop.
struct CheckOutcome {
  // Empty exactly when `no_update` is set. `raw` keeps the whole body beside the parsed form
  // because update_info later reads "pub_date" from it.
  std::optional<ReleaseManifest> manifest;  // found: the loop ends
  Json raw;
  bool no_update = false;  // 204
};

// A failed request, a status outside 200 to 299 or an unusable manifest moves on to the next
// endpoint. A 204, a bad URL or a body that is not JSON ends the loop at once. If no endpoint
// delivers, the last remembered error is returned; a bad status leaves none, so a timeout followed
// by a 500 reports the timeout.
platform::Result<CheckOutcome> ask_endpoints(const UpdaterConfig& config) {
  std::optional<std::string> remembered;
  for (const auto& endpoint : config.endpoints) {
    auto url = net::parse_url(substitute_placeholders(endpoint, config.current_version, config.platform));
    if (!url) return url.error();
    auto response = net::send(manifest_request(config, url->text));
    if (!response) {
      remembered = response.error().text;
      continue;
    }
    const long status = response->head.status;
    if (status == 204) return CheckOutcome{std::nullopt, nullptr, true};
    if (status < 200 || status > 299) continue;
    Json body = Json::parse(response->body, nullptr, false);
    if (body.is_discarded()) return failure("error decoding response body: the body is not valid JSON");
    auto manifest = parse_manifest(body);
    if (!manifest) {
      remembered = manifest.error().text;
      continue;
    }
    return CheckOutcome{std::move(*manifest), std::move(body), false};
  }
  if (remembered) return failure(*remembered);
  return failure("Could not fetch a valid release JSON from the remote");
}

platform::Result<std::optional<UpdateRecord>> check(const UpdaterConfig& config) {
  auto outcome = ask_endpoints(config);
  if (!outcome) return outcome.error();
  if (outcome->no_update) return std::optional<UpdateRecord>();
  ReleaseManifest& manifest = *outcome->manifest;
  // Equal or older means no update: with 1.2.0 running, 1.1.9 and 1.2.0 give an empty result,
  // while 1.2.0+1 counts as newer. Testing this before the download choice keeps a manifest
  // without this platform from causing an error when there is nothing to install.
  if (compare(manifest.version, config.current_version) <= 0) return std::optional<UpdateRecord>();
  auto choice = choose_download(manifest, platform_keys(config.platform));
  if (!choice) return choice.error();
  UpdateRecord record;
  record.release = manifest.version;
  record.version = manifest.version.text();
  record.notes = manifest.notes;
  record.raw_manifest = std::move(outcome->raw);
  record.download_url = std::move(choice->url);
  record.signature = std::move(choice->signature);
  record.current_version = config.current_version;
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace

platform::Result<UpdaterConfig> read_updater_settings(const Json& settings, SemVer current_version,
                                                      PlatformValues platform) {
  UpdaterConfig config;
  if (auto it = settings.find("endpoints"); it != settings.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_string()) return failure("the updater endpoints must be URL texts");
      auto url = net::parse_url(e.get<std::string>());
      if (!url) return failure(url.error().text);
      if (url->scheme != "https")
        return failure("The configured updater endpoint must use a secure protocol like `https`.");
      // Stored as written, not as parsed, because the placeholders are filled in at each check;
      // ask_endpoints parses the URL again afterwards.
      config.endpoints.push_back(e.get<std::string>());
    }
  }
  config.pubkey = settings.value("pubkey", "");
  // A missing setting means true, so a signature without a version field is refused unless the
  // settings turn this off.
  config.require_signed_version = settings.value("requireSignedVersion", true);
  config.current_version = std::move(current_version);
  config.platform = std::move(platform);
  return config;
}

std::string percent_encode_version(std::string_view version) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : version) {
    // "+" is escaped too, since query strings commonly read it as a blank: "1.2.0+5" becomes
    // "1.2.0%2B5". The unsigned loop variable keeps `c >> 4` a valid index into `hex` for bytes
    // above 0x7F.
    if (c < 0x20 || c >= 0x7F || c == '+') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string substitute_placeholders(std::string_view url, const SemVer& current, const PlatformValues& platform) {
  const std::string version = percent_encode_version(current.text());
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"current_version", version},
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.bundle_type},
  }};
  std::string out(url);
  // Placeholders are also recognised with their braces percent-encoded, so "%7B%7Btarget%7D%7D"
  // and "{{target}}" give the same result. Only the version is escaped; the platform values go in
  // unchanged.
  for (const auto& [name, value] : values) replace_all(out, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : values) replace_all(out, "{{" + std::string(name) + "}}", value);
  return out;
}

// The order is the preference of choose_download, most specific first: "linux-x86_64-deb", then
// "linux-x86_64". An empty or "unknown" bundle type leaves just the general key.
std::vector<std::string> platform_keys(const PlatformValues& platform) {
  std::vector<std::string> keys;
  const std::string base = platform.target + "-" + platform.arch;
  if (!platform.bundle_type.empty() && platform.bundle_type != "unknown")
    keys.push_back(base + "-" + platform.bundle_type);
  keys.push_back(base);
  return keys;
}

platform::Result<ReleaseManifest> parse_manifest(const Json& body) {
  if (!body.is_object()) return failure("the updater response is not a JSON object");
  auto version_text = string_member(body, "version");
  if (!version_text) return failure(not_set("version"));
  auto version = parse_semver(*version_text);
  if (!version) return failure(version.error().text);
  ReleaseManifest manifest;
  manifest.version = std::move(*version);
  if (auto notes = body.find("notes"); notes != body.end() && !notes->is_null()) {
    if (!notes->is_string()) return failure("the `notes` field of the updater response is not a text");
    manifest.notes = notes->get<std::string>();
  }
  // A "platforms" object takes precedence over a top-level "url" and "signature", which are then
  // ignored. Its entries are not checked here, so a broken entry for another platform does no
  // harm; choose_download examines the ones it needs.
  if (auto platforms = body.find("platforms"); platforms != body.end() && platforms->is_object()) {
    manifest.platforms = *platforms;
    return manifest;
  }
  auto url = string_member(body, "url");
  if (!url) return failure(not_set("url"));
  auto signature = string_member(body, "signature");
  if (!signature) return failure(not_set("signature"));
  manifest.everywhere = DownloadChoice{std::move(*url), std::move(*signature)};
  return manifest;
}

platform::Result<DownloadChoice> choose_download(const ReleaseManifest& manifest,
                                                 const std::vector<std::string>& keys) {
  if (manifest.everywhere) return *manifest.everywhere;
  for (const auto& key : keys) {
    auto entry = manifest.platforms.find(key);
    if (entry == manifest.platforms.end() || !entry->is_object()) continue;
    auto url = string_member(*entry, "url");
    auto signature = string_member(*entry, "signature");
    // An entry lacking either text is passed over, so an incomplete "linux-x86_64-deb" still falls
    // back to "linux-x86_64".
    if (url && signature) return DownloadChoice{std::move(*url), std::move(*signature)};
  }
  return failure("None of the fallback platforms `" + key_list(keys) +
                 "` were found in the response `platforms` object");
}

// Success with an empty optional means that no update is available; an error means that the check
// itself failed.
platform::Result<std::optional<UpdateRecord>> fetch_update(const UpdaterConfig& config) {
  if (config.endpoints.empty()) return failure("Updater does not have any endpoints set.");
  auto found = check(config);
  if (!found) return failure("Could not check for updates: " + found.error().text);
  return found;
}

Json update_info(const UpdateRecord& record) {
  Json info = Json::object();
  info["version"] = record.version;
  std::optional<std::string> notes;
  if (record.notes) notes = std::string(trim_unicode_white_space(*record.notes));
  // Notes that are absent or only white space both become null, so the reader has one case to
  // handle.
  info["notes"] = notes && !notes->empty() ? Json(*notes) : Json(nullptr);
  auto date = record.raw_manifest.find("pub_date");
  info["date"] = date != record.raw_manifest.end() && date->is_string() ? *date : Json(nullptr);
  return info;
}

}  // namespace sorvane::app_update

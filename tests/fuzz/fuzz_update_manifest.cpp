// libFuzzer target: an update server's answer as the update check reads it: the JSON manifest,
// the download of this platform, and the signature that it names, checked against the package
// with the run's key as a download would be. The key and the package come from the environment
// (SORVANE_FUZZ_UPDATE_KEY: base64 of a minisign public-key file; SORVANE_FUZZ_UPDATE_PACKAGE:
// the file that the seeds' signatures sign), so that the seeds reach a good signature; without
// them every signature fails its check. A version read must write back as the same version.
#include <cstdlib>
#include <string>
#include <string_view>

#include "app_update/minisign.h"
#include "app_update/update_check.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace sorvane;
using namespace sorvane::app_update;

struct Signing {
  std::string key;
  std::string package;
};

const Signing& signing() {
  static const Signing s = [] {
    const char* key = std::getenv("SORVANE_FUZZ_UPDATE_KEY");
    const char* package = std::getenv("SORVANE_FUZZ_UPDATE_PACKAGE");
    return Signing{key ? key : "", package ? fuzz::read_file(package) : ""};
  }();
  return s;
}

void check_version(const SemVer& version) {
  const auto again = parse_semver(version.text());
  if (!again || compare(*again, version) != 0 || again->text() != version.text()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded()) return 0;
  const auto manifest = parse_manifest(body);
  if (!manifest) return 0;
  check_version(manifest->version);
  const auto choice = choose_download(*manifest, platform_keys({"linux", "x86_64", "deb"}));
  if (!choice) return 0;
  const auto verified =
      verify_package(signing().key, choice->signature, signing().package, manifest->version.text(), true);
  UpdateRecord record;
  record.version = manifest->version.text();
  record.notes = manifest->notes;
  record.raw_manifest = body;
  volatile bool shown = verified && !update_info(record).is_null();
  (void)shown;
  return 0;
}

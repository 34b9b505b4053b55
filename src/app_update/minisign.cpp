/*
 * Decides whether a package carries a valid minisign signature by the given key and was signed for
 * the announced version. Key and signature each arrive as base64 of a whole minisign file, so they
 * are decoded twice: once for the file's lines, once for the binary lines inside. verify_package
 * chains the steps and stops at the first error; it reads the version from the trusted comment
 * only after that comment's own signature has been checked.
 */
#include "app_update/minisign.h"

#include <sodium.h>

#include <vector>

#include "app_update/semver.h"
#include "base/utf8.h"

namespace sorvane::app_update {
namespace {

using platform::Error;
using platform::ErrorKind;

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";

Error failure(std::string_view text) { return Error{ErrorKind::invalid_input, std::string(text)}; }

void init_sodium_once() {
  static const int ready = sodium_init();
  (void)ready;
}

platform::Result<std::string> base64_decode(std::string_view text) {
  // Four base64 characters give three bytes; the extra 3 cover a last group that is not full. A
  // 56-character line gets 45 bytes of room for its 42, and the resize below cuts the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Line breaks in the text are skipped. At any other foreign character sodium_base642bin can stop
  // and still report success when it is given `end`, so a foreign tail is caught only by comparing
  // `end` with the end of the input.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return failure("the text is not valid base64");
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b", and empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// One base64 line of a minisign file that must decode to exactly `size` bytes.
platform::Result<std::string> fixed_line(std::string_view line, std::size_t size) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != size) return failure(invalid_encoding);
  return bytes;
}

// Reads N bytes without a length check, so `from` must hold at least that many; the callers get
// this from the sizes that fixed_line enforces.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, std::string_view from) {
  std::copy(from.begin(), from.begin() + N, out.begin());
}

bool ed25519_ok(const std::array<unsigned char, 64>& sig, std::string_view message,
                const std::array<unsigned char, 32>& key) {
  return crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.data()) == 0;
}

std::string_view strip_leading_v(std::string_view s) {
  while (s.starts_with('v')) s.remove_prefix(1);
  return s;
}

// Leading "v"s don't count, so "v1.2.0" matches "1.2.0", but build metadata does: "1.2.0+1" and
// "1.2.0" differ. When either side is not a semantic version, the two texts must be identical, "v"
// included.
bool same_version(std::string_view signed_value, std::string_view announced) {
  auto a = parse_semver(strip_leading_v(signed_value));
  auto b = parse_semver(strip_leading_v(announced));
  if (!a || !b) return signed_value == announced;
  return a->major == b->major && a->minor == b->minor && a->patch == b->patch && a->pre_release == b->pre_release &&
         a->build_metadata == b->build_metadata;
}

}  // namespace

platform::Result<MinisignPublicKey> decode_public_key(std::string_view encoded) {
  auto file = base64_decode(encoded);
  if (!file) return file.error();
  auto lines = lines_of(*file);
  if (lines.size() < 2) return failure(invalid_encoding);
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and 10
  // below.
  auto bytes = fixed_line(lines[1], 42);
  if (!bytes) return bytes.error();
  if (bytes->compare(0, 2, "Ed") != 0) return failure("Unexpected signature algorithm");
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2));
  copy_into(key.key, std::string_view(*bytes).substr(10));
  return key;
}

platform::Result<MinisignSignature> decode_signature(std::string_view encoded) {
  auto file = base64_decode(encoded);
  if (!file) return file.error();
  if (!is_valid_utf8(*file))
    return failure(
        "the signature could not be decoded as text: it must be the contents of the signature file made when the "
        "release was packaged");
  auto lines = lines_of(*file);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix)) return failure(invalid_encoding);
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The global signature
  // line holds its 64 bytes alone.
  auto sig = fixed_line(lines[1], 74);
  if (!sig) return sig.error();
  auto global = fixed_line(lines[3], 64);
  if (!global) return global.error();
  MinisignSignature out;
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return failure("This signature algorithm is not supported by this implementation");
  out.prehashed = algorithm == "ED";
  copy_into(out.key_id, std::string_view(*sig).substr(2));
  copy_into(out.signature, std::string_view(*sig).substr(10));
  out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_into(out.global_signature, *global);
  return out;
}

platform::Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& sig,
                                        std::string_view data) {
  init_sodium_once();
  if (key.key_id != sig.key_id) return failure("The signature was created with a different key than the one provided");
  // Declared outside the branch because `data` becomes a view of it and is still read after the
  // branch ends.
  std::string digest;
  if (sig.prehashed) {
    digest.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    data = digest;
  }
  if (!ed25519_ok(sig.signature, data, key.key)) return failure("The signature verification failed");
  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix. This ties the comment to this one signature: a comment copied from another release's
  // file fails here.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  if (!ed25519_ok(sig.global_signature, global, key.key)) return failure("The signature verification failed");
  return {};
}

platform::Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced,
                                            bool require_signed_version) {
  constexpr std::string_view field = "version:";
  // Walks the tab-separated fields; the first "version:" field decides and later ones are not
  // looked at. In "timestamp:5\tversion:1.2.0" the second field yields "1.2.0".
  for (std::string_view rest = trusted_comment;;) {
    auto tab = rest.find('\t');
    std::string_view part = rest.substr(0, tab);
    if (part.starts_with(field)) {
      std::string_view value = part.substr(field.size());
      if (same_version(value, announced)) return {};
      return failure("The update was signed for version " + std::string(value) +
                     " but the update endpoint announced version " + std::string(announced) +
                     ". The endpoint response may have been tampered with to force installing a different release.");
    }
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  // Reached only without a version field. A field that names another version has already failed
  // above, whatever the flag says.
  if (!require_signed_version) return {};
  return failure(
      "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
      "Re-sign and re-publish this release, or disable `requireSignedVersion`.");
}

platform::Result<void> verify_package(std::string_view pubkey, std::string_view signature, std::string_view data,
                                      std::string_view announced_version, bool require_signed_version) {
  auto key = decode_public_key(pubkey);
  if (!key) return key.error();
  auto sig = decode_signature(signature);
  if (!sig) return sig.error();
  if (auto ok = verify_signature(*key, *sig, data); !ok) return ok;
  return check_signed_version(sig->trusted_comment, announced_version, require_signed_version);
}

}  // namespace sorvane::app_update

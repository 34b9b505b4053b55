#pragma once
// Checking minisign signatures of update packages: legacy (Ed25519 over the file) and pre-hashed
// (Ed25519 over its BLAKE2b-512 digest) signatures, the key id, the trusted comment's global
// signature, and the version that the trusted comment names.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane::app_update {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<unsigned char, 64> global_signature{};
};

// `encoded` is base64 of a public-key file (a comment line, then the key line). Pure.
platform::Result<MinisignPublicKey> decode_public_key(std::string_view encoded);
// `encoded` is base64 of a signature file (comment, signature, trusted comment, global
// signature). Pure.
platform::Result<MinisignSignature> decode_signature(std::string_view encoded);

// Checks the signature of `data` and of the trusted comment. Pure.
platform::Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& sig,
                                        std::string_view data);

// The trusted comment's "version:" field (tab-separated fields) against the announced version;
// without such a field the check fails only when `require_signed_version`. Pure.
platform::Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced,
                                            bool require_signed_version);

// All of the above, in order: decode the key and the signature, verify, check the version. Pure.
platform::Result<void> verify_package(std::string_view pubkey, std::string_view signature, std::string_view data,
                                      std::string_view announced_version, bool require_signed_version);

}  // namespace sorvane::app_update

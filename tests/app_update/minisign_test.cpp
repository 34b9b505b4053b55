// Signatures made at test time with minisign and keys generated for the run.
#include "app_update/minisign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app_update/update_fixtures.h"

namespace sorvane::app_update {
namespace {

using testing::base64;
using testing::SigningKey;

// The two key pairs are made once for the suite, since each costs a run of the minisign program. A
// second key is needed to show that a signature by one is refused under the other. The keys have
// separate folders because sign() reuses fixed file names inside its own folder.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps two test runs at the same time from sharing, and removing,
    // one folder.
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() / ("sv-sign-" + std::to_string(getpid())));
    key_ = new SigningKey(*dir_ / "a");
    other_ = new SigningKey(*dir_ / "b");
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    // The folder must go before dir_ itself is deleted, because the path is read from it.
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  // The constructors report a failed minisign run through ok() alone. A fatal failure here makes
  // gtest skip the test body, so no test works with a missing key file.
  void SetUp() override { ASSERT_TRUE(key_->ok() && other_->ok()); }

  static platform::Result<void> check(const SigningKey& key, std::string_view data, const std::string& sig,
                                      std::string_view version = "2.0.0") {
    // The last argument makes a signed version mandatory, so the comment given to sign() must name
    // `version` for a check to pass.
    return verify_package(key.pubkey_setting(), sig, data, version, true);
  }

  static std::filesystem::path* dir_;
  static SigningKey* key_;
  static SigningKey* other_;
};
std::filesystem::path* MinisignTest::dir_ = nullptr;
SigningKey* MinisignTest::key_ = nullptr;
SigningKey* MinisignTest::other_ = nullptr;

const std::string package = std::string(300'000, 'p') + "end of package";
const std::string comment = "timestamp:1766100000\tfile:sorvane-ai_2.0.0_amd64\tversion:v2.0.0";

TEST_F(MinisignTest, prehashed_and_legacy_signatures_verify) {
  for (bool legacy : {false, true}) {
    const std::string sig = key_->sign(package, comment, legacy);
    ASSERT_FALSE(sig.empty());
    auto decoded = decode_signature(sig);
    ASSERT_TRUE(decoded) << decoded.error().text;
    // minisign signs a hash of the file unless the legacy form is asked for, so the decoded flag
    // is the opposite of `legacy`.
    EXPECT_EQ(decoded->prehashed, !legacy);
    EXPECT_EQ(decoded->trusted_comment, comment);
    auto ok = check(*key_, package, sig);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().text);
  }
}

TEST_F(MinisignTest, a_changed_package_comment_or_key_is_refused_with_its_text) {
  const std::string sig = key_->sign(package, comment);
  std::string changed = package;
  // Flipping the lowest bit turns one 'p' into 'q' and leaves the length alone, so the content is
  // the sole difference.
  changed[1000] ^= 1;
  EXPECT_EQ(check(*key_, changed, sig).error().text, "The signature verification failed");
  EXPECT_EQ(check(*other_, package, sig).error().text,
            "The signature was created with a different key than the one provided");

  // The trusted comment is covered by the global signature.
  std::string file = "untrusted comment: x\n";
  auto decoded = decode_signature(sig);
  ASSERT_TRUE(decoded);
  // decode_signature() splits the signature line into parts, and here they are joined again: the
  // algorithm tag, the key id, then the signature. "ED" is minisign's tag for the prehashed form,
  // which sign() makes by default.
  std::string raw = std::string("ED") + std::string(decoded->key_id.begin(), decoded->key_id.end()) +
                    std::string(decoded->signature.begin(), decoded->signature.end());
  const std::string forged =
      base64(file + base64(raw) + "\ntrusted comment: timestamp:1\tversion:9.9.9\n" +
             base64(std::string(decoded->global_signature.begin(), decoded->global_signature.end())) + "\n");
  // The announced version equals the one in the forged comment, so the version rule can't be the
  // reason for the refusal. The package signature is still genuine; what no longer fits is the
  // global signature over the new comment.
  EXPECT_EQ(check(*key_, package, forged, "9.9.9").error().text, "The signature verification failed");
}

TEST_F(MinisignTest, malformed_keys_and_signatures_are_named) {
  const std::string sig = key_->sign(package, comment);
  const std::string key = key_->pubkey_setting();
  struct Case {
    std::string key, sig, error;
  };
  // Each row breaks one thing and keeps the rest plausible. "XX" plus 40 bytes gives 42, the size
  // of a real public key line, and "Zz" plus 72 gives 74, the size of a real signature line, so
  // the length check passes and the algorithm is what gets named.
  const Case cases[] = {
      {"not base64!", sig, "the text is not valid base64"},
      {key, "%%%", "the text is not valid base64"},
      {base64("just one line"), sig, "Invalid encoding in minisign data"},
      {base64("untrusted comment: k\n" + base64("short")), sig, "Invalid encoding in minisign data"},
      {base64("untrusted comment: k\n" + base64("XX" + std::string(40, 'k'))), sig, "Unexpected signature algorithm"},
      {key, base64("untrusted comment: s\nonly two lines\n"), "Invalid encoding in minisign data"},
      {key,
       base64("untrusted comment: s\n" + base64("Zz" + std::string(72, 's')) + "\ntrusted comment: t\n" +
              base64(std::string(64, 'g')) + "\n"),
       "This signature algorithm is not supported by this implementation"},
  };
  for (const auto& c : cases) {
    auto result = verify_package(c.key, c.sig, package, "2.0.0", true);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().text, c.error);
  }
  // These bytes can't occur in UTF-8 text. The test looks for part of the message, enough to tell
  // that the signature and not the key was at fault.
  auto not_text = verify_package(key, base64("untrusted comment: \xff\xfe\n"), package, "2.0.0", true);
  ASSERT_FALSE(not_text);
  EXPECT_NE(not_text.error().text.find("signature file"), std::string::npos);
}

TEST(SignedVersionTest, the_trusted_comments_version_must_match_the_announced_one) {
  const std::string mismatch_tail =
      ". The endpoint response may have been tampered with to force installing a different release.";
  struct Case {
    std::string comment, announced;
    bool required;
    std::string error;  // empty: accepted
  };
  // Leading "v" letters are dropped before the comparison, so "vv2.0.0-rc.1" matches, and the
  // first `version` field wins over a later one. The rest is compared as text: "nightly" matches
  // itself, and 2.0.0+1 differs from 2.0.0.
  const Case cases[] = {
      {"timestamp:1\tfile:a.deb\tversion:v2.0.0", "2.0.0", true, ""},
      {"timestamp:1\tfile:a.deb\tversion:v2.0.0", "2.0.1", true,
       "The update was signed for version v2.0.0 but the update endpoint announced version 2.0.1" + mismatch_tail},
      {"version:2.0.0+1", "2.0.0", true,
       "The update was signed for version 2.0.0+1 but the update endpoint announced version 2.0.0" + mismatch_tail},
      {"version:vv2.0.0-rc.1\tversion:3.0.0", "2.0.0-rc.1", true, ""},
      {"version:nightly", "nightly", true, ""},
      {"version:nightly", "2.0.0", true,
       "The update was signed for version nightly but the update endpoint announced version 2.0.0" + mismatch_tail},
      {"timestamp:1\tfile:a.deb", "2.0.0", true,
       "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
       "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."},
      {"timestamp:1 version:2.0.0", "2.0.0", false, ""},
  };
  for (const auto& c : cases) {
    auto r = check_signed_version(c.comment, c.announced, c.required);
    // Success is turned into the empty string, so one comparison covers accepted and refused rows.
    EXPECT_EQ(r ? std::string() : r.error().text, c.error) << c.comment;
  }
}

}  // namespace
}  // namespace sorvane::app_update

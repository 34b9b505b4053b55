#pragma once
// Fixtures of the update tests: a minisign key pair made for the run, packages signed with it,
// ZIP archives, and files read back.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sorvane::testing {

std::string base64(std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A ZIP archive holding `entries` (name, content) in this order, deflated.
std::string zip_archive(const std::filesystem::path& scratch,
                        const std::vector<std::pair<std::string, std::string>>& entries);

// The bytes of the fake installer that the test build makes (an ELF program that records its argv).
std::string fake_installer_bytes();

class SigningKey {
 public:
  // Generates a key pair without a password in `dir` with minisign; ok() tells whether it worked.
  explicit SigningKey(const std::filesystem::path& dir);
  bool ok() const { return ok_; }
  // The updater setting: base64 of the public-key file.
  std::string pubkey_setting() const;
  // base64 of the signature file of `bytes`, made with `trusted_comment`; empty on failure.
  std::string sign(std::string_view bytes, const std::string& trusted_comment, bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

}  // namespace sorvane::testing

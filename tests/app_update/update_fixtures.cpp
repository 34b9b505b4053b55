/*
 * Supplies the update tests with real signatures and archives by running the minisign program and
 * libzip on files in a scratch folder. A SigningKey creates its key files when constructed, and
 * sign() later writes the package beside them, signs it and reads the result back. Keys and
 * signatures are returned as base64 of the whole minisign file, the form the updater takes. Calls
 * to sign() on one key must not overlap, because they reuse the same file names. A failed minisign
 * run shows as ok() being false or as an empty string.
 */
#include "app_update/update_fixtures.h"

#include <zip.h>

#include <fstream>
#include <sstream>

#include "net/https_test_server.h"

namespace sorvane::testing {

// Encodes three bytes as four characters and pads the rest: "M" gives "TQ==" and "Ma" gives
// "TWE=". The casts to unsigned char matter, because a byte from 0x80 up would otherwise be
// sign-extended and spoil the bits of its neighbours.
std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A file that is missing or can't be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string zip_archive(const std::filesystem::path& scratch,
                        const std::vector<std::pair<std::string, std::string>>& entries) {
  const auto path = scratch / "archive.zip";
  std::filesystem::remove(path);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return {};
  for (const auto& [name, content] : entries) {
    // libzip doesn't copy the buffer, and the final 0 tells it not to free it, so `entries` must
    // stay alive until zip_close() has written the archive.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // The archive owns a source once zip_file_add() succeeds, so it is freed here on failure
      // alone.
      zip_source_free(source);
      zip_discard(archive);
      return {};
    }
  }
  if (zip_close(archive) != 0) return {};
  return read_file(path);
}

std::string fake_installer_bytes() { return read_file(SORVANE_FAKE_INSTALLER); }

SigningKey::SigningKey(const std::filesystem::path& dir) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  // -W leaves out the password, which would otherwise be prompted for, and -f replaces keys
  // already there.
  ok_ = run_and_wait({SORVANE_TEST_MINISIGN, "-G", "-f", "-W", "-p", (dir_ / "key.pub").string(), "-s",
                      (dir_ / "key.sec").string()}) == 0;
}

std::string SigningKey::pubkey_setting() const { return base64(read_file(dir_ / "key.pub")); }

std::string SigningKey::sign(std::string_view bytes, const std::string& trusted_comment, bool legacy) const {
  const auto data = dir_ / "package.bin", sig = dir_ / "package.minisig";
  write_file(data, bytes);
  // With the old file gone, the signature read below must come from this run.
  std::filesystem::remove(sig);
  std::vector<std::string> argv{
      SORVANE_TEST_MINISIGN, "-S", "-s",           (dir_ / "key.sec").string(), "-m", data.string(), "-x",
      sig.string(),          "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run_and_wait(argv) != 0) return {};
  return base64(read_file(sig));
}

}  // namespace sorvane::testing

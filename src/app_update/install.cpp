#include "app_update/install.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app_update/download.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/paths.h"

namespace sorvane::app_update {
namespace {

using platform::Error;
using platform::ErrorKind;

constexpr std::string_view elf_mark =
    "\x7f"
    "ELF";
constexpr std::string_view msi_mark = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

Error failure(std::string text) { return Error{ErrorKind::invalid_input, std::move(text)}; }

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Up to `limit` bytes of entry `index`; fails on a damaged entry (libzip checks the CRC at its end).
platform::Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, uint64_t limit) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return failure(zip_strerror(archive));
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    const zip_int64_t n = zip_fread(file.get(), buffer, std::min<uint64_t>(sizeof buffer, limit - out.size()));
    if (n < 0) return failure(zip_file_strerror(file.get()));
    if (n == 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

// The first entry, in the archive's order, that is an executable of this build's kind.
platform::Result<std::string> installer_in_zip(std::string_view package, uint64_t max_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) return failure(zip_error_strerror(&error));
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return failure(text);
  }
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    auto head = read_entry(archive.get(), zip_uint64_t(i), elf_mark.size());
    if (!head || package_kind(*head) != PackageKind::executable) continue;
    auto whole = read_entry(archive.get(), zip_uint64_t(i), max_bytes + 1);
    if (!whole) return whole.error();
    if (whole->size() > max_bytes) return failure("the installer in the archive is too large");
    return whole;
  }
  return failure("binary for the current target not found in the archive");
}

// A new folder only this user can enter, holding the installer, only this user can run.
platform::Result<std::string> write_private_installer(std::string_view installer) {
  auto folder = platform::create_private_temp_folder("sorvane-update-");
  if (!folder) return folder.error();
  std::string path = platform::join_path(*folder, "sorvane-ai-installer");
  if (auto written = platform::write_new_private_program(path, installer); !written) return written.error();
  return path;
}

void flush_and_exit() {
  std::fflush(nullptr);
  // Worker threads may still be running: no destructors, no atexit handlers.
  std::_Exit(0);
}

}  // namespace

PackageKind package_kind(std::string_view bytes) {
  if (bytes.starts_with(elf_mark)) return PackageKind::executable;
  if (bytes.starts_with(msi_mark)) return PackageKind::windows_installer;
  if (bytes.starts_with("MZ")) return PackageKind::windows_executable;
  if (bytes.size() >= 4 && bytes.starts_with("PK")) {
    const std::string_view mark = bytes.substr(2, 2);
    if (mark == "\x03\x04" || mark == "\x05\x06" || mark == "\x07\x08") return PackageKind::zip;
  }
  return PackageKind::unknown;
}

platform::Result<std::string> installer_of(std::string_view package, uint64_t max_bytes) {
  switch (package_kind(package)) {
    case PackageKind::executable:
      return std::string(package);
    case PackageKind::zip:
      return installer_in_zip(package, max_bytes);
    default:
      return failure("invalid updater binary format");
  }
}

std::vector<std::string> installer_arguments(bool relaunch, const std::vector<std::string>& app_arguments) {
  std::vector<std::string> args{"/P", "/UPDATE"};
  if (relaunch) {
    args.insert(args.end(), {"/R", "/ARGS"});
    args.insert(args.end(), app_arguments.begin(), app_arguments.end());
  }
  return args;
}

platform::Result<void> install_update(const UpdateRecord& record, std::string_view package, const UpdaterConfig& config,
                                      const InstallHooks& hooks, const std::vector<std::string>& app_arguments) {
  if (auto verified = verify_update(record, config, package); !verified) return verified.error();
  auto installer = installer_of(package, config.max_package_bytes);
  if (!installer) return installer.error();
  auto path = write_private_installer(*installer);
  if (!path) return path.error();
  if (hooks.before_exit) hooks.before_exit();
  if (auto started = platform::start_detached(*path, installer_arguments(record.relaunch, app_arguments)); !started) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(*path).parent_path(), ignored);
    return started.error();
  }
  if (hooks.end_process)
    hooks.end_process();
  else
    flush_and_exit();
  return {};
}

}  // namespace sorvane::app_update

/*
 * Turns an update package into a running installer and ends the process. install_update verifies
 * the package, installer_of finds the installer in it, either the package itself or an entry of a
 * zip, write_private_installer stores it in a new folder, and start_installer launches it with
 * arguments in the form the system takes. Each step runs only if the one before succeeded. Kinds
 * are told by leading bytes, and the system's way of starting installers decides which kinds are
 * accepted.
 */
#include "app_update/install.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app_update/download.h"
#include "app_update/zip_api.h"
#include "base/ascii.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/paths.h"

namespace sorvane::app_update {
namespace {

using platform::Error;
using platform::ErrorKind;

// Two literals, because a hex escape takes in every hex digit after it and would swallow the E.
constexpr std::string_view elf_mark =
    "\x7f"
    "ELF";
constexpr std::string_view msi_mark = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

Error failure(std::string text) { return Error{ErrorKind::invalid_input, std::move(text)}; }

struct ZipCloser {
  // The archive is only read, so it is discarded; there are no changes for a close to write.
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
    // Asks for no more than is left, so a limit of 4 reads 4 bytes and not a whole buffer.
    // Reaching the limit is no error: the caller sees a cut entry only by its size.
    const zip_int64_t n = zip_fread(file.get(), buffer, std::min<uint64_t>(sizeof buffer, limit - out.size()));
    if (n < 0) return failure(zip_file_strerror(file.get()));
    if (n == 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

// A zip is never an installer itself; installer_of has to open it first.
bool starts_installer(PackageKind kind, platform::InstallerStart system) {
  if (system == platform::InstallerStart::executable) return kind == PackageKind::executable;
  return kind == PackageKind::windows_executable || kind == PackageKind::windows_installer;
}

// Whether entry `index` is the one to take: on Windows by its name, which must end in ".exe" or
// ".msi"; elsewhere by its first bytes.
bool is_installer_entry(zip_t* archive, zip_uint64_t index, platform::InstallerStart system) {
  if (system == platform::InstallerStart::windows_shell) {
    const char* name = zip_get_name(archive, index, 0);
    if (name == nullptr) return false;
    const std::string lowered = lower_ascii(name);
    return lowered.ends_with(".exe") || lowered.ends_with(".msi");
  }
  // The length of the ELF mark is enough to recognise it. An entry that cannot be read counts as
  // no match, and the search goes on.
  auto head = read_entry(archive, index, elf_mark.size());
  return head && starts_installer(package_kind(*head), system);
}

// The first entry, in the archive's order, that holds an installer for `system`.
platform::Result<Installer> installer_in_zip(std::string_view package, uint64_t max_bytes,
                                             platform::InstallerStart system) {
  // Has to come before the first libzip call below.
  if (auto loaded = load_zip(); !loaded) return loaded.error();
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the bytes with the caller: the source reads straight from `package`, which must
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) return failure(zip_error_strerror(&error));
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // libzip takes the source over only when the open succeeds, so after a failure it is still
    // ours to free.
    zip_source_free(source);
    // Copied into a string first, since zip_error_fini frees the text that zip_error_strerror
    // returned.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return failure(text);
  }
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    if (!is_installer_entry(archive.get(), zip_uint64_t(i), system)) continue;
    // One byte more than allowed tells a full entry from an oversized one: with a limit of 100, an
    // entry of 100 bytes passes, while one of 5,000 stops at 101 and is refused without being
    // unpacked further.
    auto whole = read_entry(archive.get(), zip_uint64_t(i), max_bytes + 1);
    if (!whole) return whole.error();
    if (whole->size() > max_bytes) return failure("the installer in the archive is too large");
    // On Windows the entry was chosen by name alone, so its contents are checked here. A wrong
    // kind ends the search; later entries are not tried.
    const PackageKind kind = package_kind(*whole);
    if (!starts_installer(kind, system)) return failure("invalid updater binary format");
    return Installer{kind, std::move(*whole)};
  }
  return failure("binary for the current target not found in the archive");
}

// A new folder only this user can enter, holding the installer, only this user can run. Windows
// tells an installer's kind by its file's extension.
platform::Result<std::string> write_private_installer(const Installer& installer) {
  auto folder = platform::create_private_temp_folder("sorvane-update-");
  if (!folder) return folder.error();
  std::string name = "sorvane-ai-installer";
  if (installer.kind == PackageKind::windows_executable) name += ".exe";
  if (installer.kind == PackageKind::windows_installer) name += ".msi";
  std::string path = platform::join_path(*folder, name);
  if (auto written = platform::write_new_private_program(path, installer.bytes); !written) return written.error();
  return path;
}

std::string joined_arguments(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += platform::quote_windows_argument(a);
  }
  return out;
}

platform::Result<void> start_installer(const Installer& installer, const std::string& path, bool relaunch,
                                       const std::vector<std::string>& app_arguments) {
  if (platform::installer_start() == platform::InstallerStart::windows_shell) {
    const char* root = std::getenv("SYSTEMROOT");
    const ShellStart start = windows_installer_start(installer.kind, path, relaunch, app_arguments,
                                                     root ? std::optional<std::string>(root) : std::nullopt);
    return platform::shell_open(start.file, start.parameters);
  }
  // The arguments go over as separate strings here and need no quoting, unlike the single
  // parameter string of the Windows shell.
  return platform::start_detached(path, installer_arguments(relaunch, app_arguments));
}

void flush_and_exit() {
  // std::_Exit need not flush C streams, so it is done first; a null pointer means all open output
  // streams.
  std::fflush(nullptr);
  // Worker threads may still be running: no destructors, no atexit handlers.
  std::_Exit(0);
}

}  // namespace

// The marks differ in their first byte, so the order of the tests does not matter. Input shorter
// than a mark does not match it, and empty input is unknown.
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

// `max_bytes` bounds only what is unpacked from a zip; a package that is itself an installer is
// copied as it stands.
platform::Result<Installer> installer_of(std::string_view package, uint64_t max_bytes,
                                         platform::InstallerStart system) {
  const PackageKind kind = package_kind(package);
  if (starts_installer(kind, system)) return Installer{kind, std::string(package)};
  if (kind == PackageKind::zip) return installer_in_zip(package, max_bytes, system);
  return failure("invalid updater binary format");
}

std::vector<std::string> installer_arguments(bool relaunch, const std::vector<std::string>& app_arguments) {
  // Whatever follows /ARGS belongs to the application, so it stays last: relaunching with --x
  // gives /P /UPDATE /R /ARGS --x. Without a relaunch the application's arguments are left out.
  std::vector<std::string> args{"/P", "/UPDATE"};
  if (relaunch) {
    args.insert(args.end(), {"/R", "/ARGS"});
    args.insert(args.end(), app_arguments.begin(), app_arguments.end());
  }
  return args;
}

ShellStart windows_installer_start(PackageKind kind, const std::string& installer_path, bool relaunch,
                                   const std::vector<std::string>& app_arguments,
                                   const std::optional<std::string>& system_root) {
  if (kind != PackageKind::windows_installer)
    return {installer_path, joined_arguments(installer_arguments(relaunch, app_arguments))};
  // An .msi is opened by msiexec and not run itself. The bare program name is used only when the
  // system folder is unknown.
  ShellStart start{system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe",
                   joined_arguments({"/i", installer_path, "/passive", "/promptrestart"})};
  if (relaunch) {
    // Inside the property's quotation marks msiexec reads a doubled quotation mark as one.
    std::string value;
    for (char c : joined_arguments(app_arguments)) {
      value += c;
      // The joined text "a b" c, quotation marks included, becomes ""a b"" c, so it cannot close
      // the property's value early.
      if (c == '"') value += '"';
    }
    start.parameters += " AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" + value + "\"";
  }
  return start;
}

platform::Result<void> install_update(const UpdateRecord& record, std::string_view package, const UpdaterConfig& config,
                                      const InstallHooks& hooks, const std::vector<std::string>& app_arguments) {
  // Checked here whichever way the bytes arrived, before anything is unpacked or written.
  if (auto verified = verify_update(record, config, package); !verified) return verified.error();
  auto installer = installer_of(package, config.max_package_bytes);
  if (!installer) return installer.error();
  auto path = write_private_installer(*installer);
  if (!path) return path.error();
  // Runs before the start is tried, so when the start fails the hook has already run and the
  // program goes on.
  if (hooks.before_exit) hooks.before_exit();
  if (auto started = start_installer(*installer, *path, record.relaunch, app_arguments); !started) {
    // The installer did not start, so its folder is removed too; a failed removal must not hide
    // the start's own error. Going through u8string makes std::filesystem read the path as UTF-8.
    // After a successful start the folder stays, since the installer runs from it.
    std::error_code ignored;
    const std::u8string folder(path->begin(), path->end());
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path(), ignored);
    return started.error();
  }
  // flush_and_exit does not return, so the line after this is reached only when a hook was set and
  // came back.
  if (hooks.end_process)
    hooks.end_process();
  else
    flush_and_exit();
  return {};
}

}  // namespace sorvane::app_update

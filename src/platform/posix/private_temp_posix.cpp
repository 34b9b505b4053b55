// The reporter child's dump files in the temporary folder, and what a killed reporter left there.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string_view>

#include "platform/crash_capture.h"
#include "platform/posix/stale_files.h"

namespace sorvane::platform {
namespace {

constexpr std::string_view name_prefix = "sorvane-crash-";
constexpr std::size_t random_chars = 6;  // what mkostemps puts in place of its XXXXXX

std::string temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Exactly the prefix, six letters or digits and the suffix.
bool is_private_temp_name(std::string_view name, std::string_view suffix) {
  if (name.size() != name_prefix.size() + random_chars + suffix.size()) return false;
  if (!name.starts_with(name_prefix) || !name.ends_with(suffix)) return false;
  for (const char c : name.substr(name_prefix.size(), random_chars))
    if (!is_letter_or_digit(c)) return false;
  return true;
}

}  // namespace

// The name goes while the lock is still held, so no sweep can take a later file of that name.
PrivateTempFile::~PrivateTempFile() {
  if (handle_.valid()) unlink(path_.c_str());
}

// Locked at once: a sweep of another process never takes a file this new (see below).
std::optional<PrivateTempFile> write_private_temp_file(const std::string& bytes, const std::string& suffix) {
  std::string path = temp_folder() + "/" + std::string(name_prefix) + "XXXXXX" + suffix;
  const int fd = mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  PrivateTempFile file(std::move(path), FileHandle(fd));
  if (flock(fd, LOCK_EX) != 0 || !file.handle().write_all(bytes)) return std::nullopt;
  return file;
}

// The age keeps a file that its writer has made but not yet locked; the lock keeps one in use.
void remove_left_private_temp_files(const std::string& suffix, std::chrono::seconds older_than) {
  const uid_t user = geteuid();
  const time_t now = std::time(nullptr);
  posix::remove_unlocked_files(
      temp_folder(), [&suffix](std::string_view name) { return is_private_temp_name(name, suffix); },
      [&](const struct stat& st) {
        return st.st_uid == user && st.st_nlink == 1 && now - st.st_mtime >= older_than.count();
      });
}

}  // namespace sorvane::platform

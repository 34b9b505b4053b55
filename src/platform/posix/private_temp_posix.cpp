// The reporter child's dump files in the temporary folder, and what a killed reporter left there.
#include <dirent.h>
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

bool write_whole(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0 && errno != EINTR) return false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The name goes while the lock is still held, so no sweep can take a later file of that name.
PrivateTempFile::~PrivateTempFile() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  close(fd_);
}

// Locked at once: a sweep of another process never takes a file this new (see below).
std::optional<PrivateTempFile> write_private_temp_file(const std::string& bytes, const std::string& suffix) {
  std::string path = temp_folder() + "/" + std::string(name_prefix) + "XXXXXX" + suffix;
  const int fd = mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  PrivateTempFile file(std::move(path), fd);
  if (flock(fd, LOCK_EX) != 0 || !write_whole(fd, bytes)) return std::nullopt;
  return file;
}

// The age keeps a file that its writer has made but not yet locked; the lock keeps one in use.
void remove_left_private_temp_files(const std::string& suffix, std::chrono::seconds older_than) {
  const uid_t user = geteuid();
  const time_t now = std::time(nullptr);
  const std::function<bool(const struct stat&)> ours_and_old = [&](const struct stat& st) {
    return st.st_uid == user && st.st_nlink == 1 && now - st.st_mtime >= older_than.count();
  };
  const std::string folder = temp_folder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir))
    if (is_private_temp_name(entry->d_name, suffix))
      (void)posix::remove_if_unlocked(dir_fd, entry->d_name, ours_and_old);
  closedir(dir);
}

}  // namespace sorvane::platform

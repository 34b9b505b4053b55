// The floor of a walk: what the metadata of a tree alone costs on this machine. N threads take
// folders from one shared stack, list each with getdents64 and fstatat every entry without
// following links, count files and folders, sum the lengths of regular files and stay on the
// root's device. Nothing else: no order, no names kept, no handle bound.
//
//     sorvane-bare-walk ROOT [THREADS]
//
// Prints "files F folders D bytes B" on standard output.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Shared {
  std::mutex mutex;
  std::condition_variable more;
  std::vector<std::string> folders;
  unsigned busy = 0;  // threads listing a folder, which may push more
  dev_t device = 0;
  std::atomic<uint64_t> files{0}, dirs{0}, bytes{0};
};

void list(Shared& s, const std::string& path, std::vector<std::string>& found) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) static thread_local char buffer[64 * 1024];
  uint64_t files = 0, bytes = 0;
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (st.st_dev == s.device) found.push_back(path + "/" + name);
      } else if (S_ISREG(st.st_mode)) {
        ++files;
        bytes += static_cast<uint64_t>(st.st_size);
      }
    }
  }
  close(fd);
  s.files += files;
  s.bytes += bytes;
}

void work(Shared& s) {
  std::vector<std::string> found;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.more.wait(lock, [&] { return !s.folders.empty() || s.busy == 0; });
    if (s.folders.empty()) return;
    std::string path = std::move(s.folders.back());
    s.folders.pop_back();
    ++s.busy;
    lock.unlock();
    list(s, path, found);
    s.dirs += 1;
    lock.lock();
    --s.busy;
    const std::size_t pushed = found.size();
    for (std::string& f : found) s.folders.push_back(std::move(f));
    found.clear();
    if (pushed > 1) s.more.notify_all();
    if (pushed == 1) s.more.notify_one();
    if (s.busy == 0 && s.folders.empty()) s.more.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [THREADS]\n", argv[0]);
    return 2;
  }
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 8;
  Shared s;
  struct stat root;
  if (lstat(argv[1], &root) != 0 || !S_ISDIR(root.st_mode)) {
    std::fprintf(stderr, "%s: not a folder\n", argv[1]);
    return 1;
  }
  s.device = root.st_dev;
  s.folders.emplace_back(argv[1]);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) pool.emplace_back([&s] { work(s); });
  for (std::thread& t : pool) t.join();
  std::printf("files %llu folders %llu bytes %llu\n", static_cast<unsigned long long>(s.files.load()),
              static_cast<unsigned long long>(s.dirs.load()), static_cast<unsigned long long>(s.bytes.load()));
  return 0;
}

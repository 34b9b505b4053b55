#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/os_error.h"

namespace sorvane::platform {
namespace {

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

Result<void> write_standard_output(std::string_view data) { return write_all(STDOUT_FILENO, data); }

void write_standard_error(std::string_view data) { (void)write_all(STDERR_FILENO, data); }

}  // namespace sorvane::platform

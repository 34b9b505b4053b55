// The reporter child's service: one minidump and one fatal event per crash of its parent.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "crash_reporting/minidump_writer.h"
#include "crash_reporting/posix/crash_handler.h"
#include "crash_reporting/posix/process_reader.h"
#include "crash_reporting/process_minidump.h"

namespace sorvane::crash_reporting {
namespace {

// Stops every thread of the crashed process while it is read, so the stack and the maps agree;
// the threads go on (and the process dies) when this ends.
class ProcessFreeze {
 public:
  explicit ProcessFreeze(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (tid <= 0 || ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) continue;
      stopped_.push_back(tid);
      ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
      int status = 0;
      waitpid(tid, &status, __WALL);
      user_regs_struct regs{};
      if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0) registers_.push_back(in_context_order(tid, regs));
    }
    closedir(dir);
  }
  // Every stopped thread's registers (the crashed one's are those of its signal handler).
  const std::vector<ThreadRegisters>& registers() const { return registers_; }
  ~ProcessFreeze() {
    for (pid_t tid : stopped_) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  }
  ProcessFreeze(const ProcessFreeze&) = delete;
  ProcessFreeze& operator=(const ProcessFreeze&) = delete;

 private:
  static ThreadRegisters in_context_order(pid_t tid, const user_regs_struct& r) {
    return {
        tid,
        {r.rax, r.rcx, r.rdx, r.rbx, r.rsp, r.rbp, r.rsi, r.rdi, r.r8, r.r9, r.r10, r.r11, r.r12, r.r13, r.r14, r.r15},
        r.rip};
  }
  std::vector<pid_t> stopped_;
  std::vector<ThreadRegisters> registers_;
};

bool read_exactly(int fd, void* buffer, std::size_t size, bool& ended) {
  auto* out = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n == 0) {
      ended = got == 0;
      return false;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The dump goes to a private file in the temporary folder and is deleted after processing.
std::string write_dump_file(const std::string& bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/sorvane-crash-XXXXXX.dmp";
  const int fd = mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  close(fd);
  if (done != bytes.size()) {
    unlink(path.c_str());
    return {};
  }
  return path;
}

void report_crash(ErrorTrackingClient& client, pid_t parent, const CrashMessage& message, int socket) {
  std::string dump;
  {
    const ProcessFreeze freeze(parent);
    dump = write_minidump(read_crashed_process(parent, message, freeze.registers()));
  }
  const std::string path = write_dump_file(dump);
  const char done = dump_written;
  // The parent may have given up waiting; its end being closed must not end this process.
  (void)!send(socket, &done, 1, MSG_NOSIGNAL);
  Scope scope;
  scope.add_attachment({path, "application/x-dmp", "event.minidump", dump});
  process_minidump(scope, path);
  client.capture_event({{"level", "fatal"}}, &scope);
  if (!path.empty()) unlink(path.c_str());
  client.flush(std::chrono::seconds(20));
}

}  // namespace

int serve_crash_requests(ErrorTrackingClient& client) {
  const pid_t parent = getppid();
  for (;;) {
    CrashMessage message;
    bool ended = false;
    if (!read_exactly(reporter_socket_fd, &message, sizeof message, ended)) {
      if (ended) return 0;
      client.capture_event({{"level", "error"}, {"exception", {{"values", {{{"type", "Crash reporter failed"}}}}}}});
      client.flush(std::chrono::seconds(5));
      return 1;
    }
    if (message.magic != CrashMessage{}.magic) continue;
    report_crash(client, parent, message, reporter_socket_fd);
  }
}

}  // namespace sorvane::crash_reporting

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crash_capture.h"

extern char** environ;

namespace sorvane::platform {
namespace {

// The descriptor number of the child's end of the socket, also the marker variable's value.
constexpr int reporter_socket_fd = 3;
// The child's one-byte answer once the dump is written; the crashed process may then end.
constexpr char dump_written = 'D';

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t alternate_stack_size = 64 * 1024;
// How long a crashed process waits for the child to write its dump.
constexpr int dump_wait_ms = 10'000;

int parent_socket = -1;
std::atomic<bool> handling{false};

// Async-signal-safe: only send, poll, read, sigaction and raise.
void on_fatal_signal(int signal, siginfo_t* info, void* raw_context) {
  if (handling.exchange(true)) {
    // Another thread crashed first; its report ends the process.
    for (;;) pause();
  }
  CrashMessage message;
  message.thread_id = static_cast<pid_t>(syscall(SYS_gettid));
  message.signal = signal;
  message.code = info ? info->si_code : 0;
  message.fault_address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  const auto* context = static_cast<const ucontext_t*>(raw_context);
  if (context) {
    const greg_t* g = context->uc_mcontext.gregs;
    const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                           REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; ++i) message.gp[i] = static_cast<uint64_t>(g[order[i]]);
    message.rip = static_cast<uint64_t>(g[REG_RIP]);
  }
  // MSG_NOSIGNAL: a child that is gone must not turn the crash into a SIGPIPE.
  if (send(parent_socket, &message, sizeof message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message)) {
    pollfd wait{parent_socket, POLLIN, 0};
    char answer = 0;
    if (poll(&wait, 1, dump_wait_ms) > 0) (void)!read(parent_socket, &answer, 1);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  // A fault repeats when the handler returns and now ends the process; a sent signal is raised again.
  if (!info || info->si_code <= 0) raise(signal);
}

void install_alternate_stack() {
  static std::vector<char> stack(alternate_stack_size);
  stack_t alternate{};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  sigaltstack(&alternate, nullptr);
}

void install_handlers() {
  install_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : fatal_signals) sigaction(signal, &action, nullptr);
}

// This process's environment with the marker added: the variable never enters our own.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  const std::string prefix = std::string(reporter_marker_variable) + "=";
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  env.push_back(prefix + std::to_string(reporter_socket_fd));
  return env;
}

pid_t spawn_child(int child_end) {
  std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_end, reporter_socket_fd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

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

ThreadRegisters in_context_order(int tid, const user_regs_struct& r) {
  return {
      tid,
      {r.rax, r.rcx, r.rdx, r.rbx, r.rsp, r.rbp, r.rsi, r.rdi, r.r8, r.r9, r.r10, r.r11, r.r12, r.r13, r.r14, r.r15},
      r.rip};
}

}  // namespace

int start_crash_capture() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  if (ends[1] == reporter_socket_fd) {
    // dup2 onto itself would keep close-on-exec, and the child would start without its socket.
    const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, reporter_socket_fd + 1);
    close(ends[1]);
    ends[1] = moved;
  }
  const pid_t child = spawn_child(ends[1]);
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return -1;
  }
  parent_socket = ends[0];
  // Where ptrace is limited to descendants, the child is allowed to read this process.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
  install_handlers();
  return child;
}

bool is_reporter_child() { return std::getenv(reporter_marker_variable) != nullptr; }

CrashWait wait_for_crash(CrashMessage& message) {
  bool ended = false;
  if (read_exactly(reporter_socket_fd, &message, sizeof message, ended)) return CrashWait::crash;
  return ended ? CrashWait::parent_ended : CrashWait::failed;
}

void confirm_dump_written() {
  const char done = dump_written;
  // The parent may have given up waiting; its end being closed must not end this process.
  (void)!send(reporter_socket_fd, &done, 1, MSG_NOSIGNAL);
}

int parent_process_id() { return static_cast<int>(getppid()); }

ProcessFreeze::ProcessFreeze(int pid) {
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

ProcessFreeze::~ProcessFreeze() {
  for (int tid : stopped_) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
}

std::string read_process_memory(int pid, uint64_t address, std::size_t size) {
  std::string out(size, '\0');
  iovec local{out.data(), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string read_process_maps(int pid) {
  std::ifstream maps_file("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps_file.rdbuf();
  return text.str();
}

}  // namespace sorvane::platform

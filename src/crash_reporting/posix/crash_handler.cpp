#include "crash_reporting/posix/crash_handler.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "crash_reporting/posix/crash_protocol.h"

extern char** environ;

namespace sorvane::crash_reporting {
namespace {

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

}  // namespace

pid_t start_crash_capture() {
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

}  // namespace sorvane::crash_reporting

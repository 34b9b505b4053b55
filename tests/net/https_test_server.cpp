/*
 * Runs the Python HTTPS server as a child process for as long as the object lives. The constructor
 * goes step by step: openssl makes the certificate, the routes file is written, the process is
 * spawned, and its port is read from its standard output. A step that fails records a test failure
 * and leaves the port at 0, which is what running() looks at. The destructor ends the child and
 * reaps it.
 */
#include "net/https_test_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

extern char** environ;

namespace sorvane::testing {
namespace {

// The result points into the strings of `argv`, which must outlive it unchanged. posix_spawn wants
// the closing null and non-const pointers.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// The first line the server prints: its port. Waits at most ten seconds.
int read_port(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits let the loop look at the deadline again; an interrupted poll is simply repeated.
    if (poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    // End of file means that the server exited before it printed a whole line. 0 stands for every
    // failure, also for a line that is no number.
    if (read(fd, &c, 1) != 1) return 0;
    if (c == '\n') return std::atoi(line.c_str());
    line.push_back(c);
  }
  return 0;
}

}  // namespace

int run_and_wait(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto args = c_args(argv);
  pid_t pid = -1;
  // The error comes back as the result, not in errno. args[0] is not searched for in PATH.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A program ended by a signal has no exit status and counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpsTestServer::HttpsTestServer(const std::filesystem::path& dir) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  const std::string key = (dir_ / "key.pem").string(), cert = ca_file().string();
  const int made = run_and_wait({SORVANE_TEST_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
                                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (made != 0) {
    ADD_FAILURE() << "openssl could not make the test certificate";
    return;
  }
  // Written before the start, so the server finds a routes file from its first request on.
  write_routes();
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the parent's ends; the dup2 actions below give
  // it just its stdin and stdout.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes for the test server";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::vector<std::string> argv{SORVANE_TEST_PYTHON,
                                      SORVANE_TEST_HTTPS_SERVER,
                                      "--cert",
                                      cert,
                                      "--key",
                                      key,
                                      "--routes",
                                      (dir_ / "routes.json").string(),
                                      "--log",
                                      (dir_ / "requests.log").string()};
  auto args = c_args(argv);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // With this end still open here, read_port would not see end of file if the child died.
  close(out[1]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    // After a failed spawn the value of pid_ is not specified, and the destructor signals any
    // positive one.
    pid_ = -1;
    close(out[0]);
    ADD_FAILURE() << "could not start the test server: " << std::strerror(rc);
    return;
  }
  port_ = read_port(out[0]);
  close(out[0]);
  if (port_ == 0) ADD_FAILURE() << "the test server did not report its port";
}

HttpsTestServer::~HttpsTestServer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child, trying again when a signal interrupts the wait, so no process is left using
    // the directory.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// Changes the environment of the whole test process, replacing an earlier value.
void HttpsTestServer::trust() const { setenv("SORVANE_TEST_CA_FILE", ca_file().c_str(), 1); }

void HttpsTestServer::distrust() const { unsetenv("SORVANE_TEST_CA_FILE"); }

}  // namespace sorvane::testing

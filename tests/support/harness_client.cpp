/*
 * Starts the harness with pipes on its stdin and stdout and talks to it in lines of JSON. The
 * caller's thread writes requests, while a reader thread splits the output into lines and appends
 * them to a list guarded by the mutex. Waiting calls scan that list and sleep on the condition
 * variable until a line arrives, the output closes or the time is up. finish() ends the session,
 * and after it the list is complete.
 */
#include "support/harness_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace sorvane::testing {

std::string HarnessClient::binary() {
  const char* dir = std::getenv("SORVANE_BIN");
  return std::string(dir ? dir : "build/bin") + "/sorvane-invoke";
}

HarnessClient::HarnessClient(const std::string& home, const std::string& xdg_data_home,
                             std::vector<std::string> wrapper) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these descriptors out of the child, which gets just the copies made as 0
  // and 1. If it inherited the write end of its own stdin, it would never see end of input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string s(*e);
    // Inherited values are dropped so that each name occurs once in the child's environment.
    if (!s.starts_with("HOME=") && !s.starts_with("XDG_DATA_HOME=")) env_text.push_back(s);
  }
  env_text.push_back("HOME=" + home);
  env_text.push_back("XDG_DATA_HOME=" + (xdg_data_home.empty() ? home + "/.local/share" : xdg_data_home));
  std::vector<char*> envp;
  // Pointers are taken only once env_text is complete, since a growing vector moves its strings.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = std::move(wrapper);
  argv_text.push_back(binary());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  // With a wrapper, argv[0] is the wrapper's name and is looked up in PATH; the harness itself is
  // started by its path.
  const int rc = argv_text.size() > 1 ? posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data())
                                      : posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  // While the parent kept this write end open, the reader would never reach end of output.
  close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + binary());
  stdin_fd_ = in_pipe[1];
  reader_ = std::thread([this, fd = out_pipe[0]] { read_loop(fd); });
}

HarnessClient::~HarnessClient() {
  if (pid_ > 0) finish();
}

void HarnessClient::read_loop(int fd) {
  std::string pending;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t pos;
    // A read may end in the middle of a line; the rest stays in pending until its newline comes.
    while ((pos = pending.find('\n')) != std::string::npos) {
      // Parsing without exceptions, as one escaping this thread would end the test process.
      HJson j = HJson::parse(pending.substr(0, pos), nullptr, false);
      pending.erase(0, pos + 1);
      std::lock_guard lock(mutex_);
      lines_.push_back(j.is_discarded() ? HJson{{"unparsed", true}} : std::move(j));
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void HarnessClient::send_raw(const std::string& text) {
  const std::string line = text + "\n";
  for (std::size_t done = 0; done < line.size();) {
    // A pipe may take only part of the line, so the loop goes on from what was written.
    const ssize_t n = write(stdin_fd_, line.data() + done, line.size() - done);
    if (n <= 0) throw std::runtime_error("harness stdin closed");
    done += static_cast<std::size_t>(n);
  }
}

void HarnessClient::send(const HJson& line) { send_raw(line.dump()); }

void HarnessClient::request(int id, const std::string& cmd, const HJson& args) {
  send(HJson{{"id", id}, {"cmd", cmd}, {"args", args}});
}

HJson HarnessClient::wait_for(const std::function<bool(const HJson&)>& match, std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each call scans from the first collected line, so an answer that came before the wait is
    // still found.
    for (; seen < lines_.size(); ++seen)
      if (match(lines_[seen])) return lines_[seen];
    if (closed_) break;
    // A line that arrived just as the time ran out still gets its turn in the scan.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && seen == lines_.size()) break;
  }
  ADD_FAILURE() << "no matching line from the harness";
  return HJson();
}

HJson HarnessClient::answer(int id, std::chrono::seconds timeout) {
  return wait_for([id](const HJson& j) { return j.contains("id") && j["id"] == id; }, timeout);
}

int HarnessClient::finish() {
  if (stdin_fd_ >= 0) {
    // Closing stdin tells the harness to end, so it has to come before waitpid. The reader keeps
    // draining output meanwhile, so the child cannot block on a full pipe.
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  int status = 0;
  if (pid_ > 0) {
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  // A child killed by signal 9 gives 137. A repeated call finds no child and returns 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<HJson> HarnessClient::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<HJson> run_harness(const std::string& home, const std::vector<HJson>& input) {
  HarnessClient client(home);
  for (const auto& line : input) client.send(line);
  EXPECT_EQ(client.finish(), 0);
  return client.lines();
}

}  // namespace sorvane::testing

// The starts that open no window (the storage report and the command harness) never map the
// window's libraries nor the network client's: each process's own map of loaded files is read
// while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"

extern char** environ;

namespace sorvane::testing {
namespace {

std::string binary(const std::string& name) {
  const char* dir = std::getenv("SORVANE_BIN");
  return std::filesystem::absolute(std::string(dir ? dir : "build/bin") + "/" + name).string();
}

// A child whose standard input and output are pipes held by the test.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

Child start(std::vector<std::string> argv_text) {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  Child child;
  const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_text[0]);
  child.in = in_pipe[1];
  child.out = out_pipe[0];
  return child;
}

// Waits until the child has written something, so that it is past its start-up.
void await_output(const Child& child) {
  pollfd ready{child.out, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 60'000), 1) << "no output";
}

std::string maps_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int finish(Child& child) {
  close(child.in);
  char buf[65536];
  while (read(child.out, buf, sizeof buf) > 0) {
  }
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expect_no_window_libraries(const std::string& maps, const std::string& program) {
  // The map lists the program itself, so an unreadable or empty map cannot pass.
  ASSERT_NE(maps.find(program), std::string::npos) << maps;
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << maps;
  for (const char* library : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libsoup",
                              "libgdk_pixbuf", "libcairo", "libpango", "libglib-2.0", "libgobject-2.0", "libgio-2.0"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << program << " maps " << library;
  }
  // Nor the network client's library (with the TLS and directory libraries under it), which the
  // first request loads.
  for (const char* library : {"libcurl", "libssl", "libgnutls", "libldap"})
    EXPECT_EQ(maps.find(library), std::string::npos) << program << " maps " << library;
}

TEST(WindowLibraries, StorageReportRunsWithoutThem) {
  TempTree tree;
  // More output than a pipe holds keeps the report waiting on its output while its map is read.
  for (int i = 0; i < 600; ++i) tree.file(std::string(200, 'f') + std::to_string(i), std::string(i + 1, 'x'));
  const std::string program = binary("sorvane");
  Child child = start({program, "--storage-report", tree.root()});
  await_output(child);
  const std::string maps = maps_of(child.pid);
  EXPECT_EQ(finish(child), 0);
  expect_no_window_libraries(maps, program);
}

TEST(WindowLibraries, HarnessRunsWithoutThem) {
  const std::string program = binary("sorvane-invoke");
  Child child = start({program});
  const std::string request = R"({"id":1,"cmd":"fixed_drives"})"
                              "\n";
  ASSERT_EQ(write(child.in, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  await_output(child);
  // The harness waits on its input, still running, until the pipe closes.
  const std::string maps = maps_of(child.pid);
  EXPECT_EQ(finish(child), 0);
  expect_no_window_libraries(maps, program);
}

}  // namespace
}  // namespace sorvane::testing

// The crash reporter's work on one dump, from the mapped file to the serialised event: the wall
// time and the peak resident memory of a process that does nothing else, per dump.
//
// Each case runs in a child of its own (its peak read by wait4), beside a dump of about the same
// size whose modules each carry their own name and build id: the floor every hostile case is held
// against. A child that aborts (std::bad_alloc) or is killed is reported with its signal.
//
//   build/bin/minidump_bench [modules=1000]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "crash_reporting/client.h"
#include "crash_reporting/process_minidump.h"
#include "crash_reporting/scrub.h"
#include "support/minidump_fixtures.h"

namespace {

using namespace sorvane;
using sorvane::testing::SharedRecord;
using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  std::function<std::string()> make;
};

// The reporter's road: process the dump, capture the fatal event (scrubbed, serialised, dropped).
void report(const std::string& path) {
  crash_reporting::ClientOptions options;
  options.before_send = crash_reporting::scrub_event;
  crash_reporting::ErrorTrackingClient client(std::move(options));
  crash_reporting::Scope scope;
  crash_reporting::process_minidump(scope, path);
  client.capture_event({{"level", "fatal"}}, &scope);
}

// Each module with a name and a build id of its own, `bytes` in all, like a real dump's.
std::string distinct_records_dump(std::size_t modules, std::size_t bytes) {
  auto contents = sorvane::testing::crash_with_modules(modules);
  const std::size_t each = bytes / modules / 3;
  for (std::size_t i = 0; i < modules; ++i) {
    contents.modules[i].path = "/opt/app/lib/" + std::to_string(i) + std::string(each * 2 / 3, 'n');
    contents.modules[i].build_id = std::string(each, static_cast<char>(i));
  }
  return crash_reporting::write_minidump(contents);
}

struct Outcome {
  std::size_t file_bytes = 0;
  double ms = 0;
  long peak_kib = 0;
  int signal = 0;
};

Outcome run_case(const Case& c, const std::string& folder) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const std::string path = folder + "/" + c.name + ".dmp";
    std::size_t size;
    {
      const std::string dump = c.make();
      size = dump.size();
      std::ofstream(path, std::ios::binary) << dump;
    }
    // The size first, so that it is known also when the processing dies.
    if (write(pipe_ends[1], &size, sizeof size) != sizeof size) _exit(1);
    const auto start = Clock::now();
    report(path);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (write(pipe_ends[1], &ms, sizeof ms) != sizeof ms) _exit(1);
    _exit(0);
  }
  close(pipe_ends[1]);
  Outcome out;
  if (read(pipe_ends[0], &out.file_bytes, sizeof out.file_bytes) != sizeof out.file_bytes) out.file_bytes = 0;
  const auto start = Clock::now();
  if (read(pipe_ends[0], &out.ms, sizeof out.ms) != sizeof out.ms) out.ms = -1;
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  // A child that died: the time until it did.
  if (out.ms < 0) out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  out.peak_kib = usage.ru_maxrss;
  out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t modules = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  const std::size_t mib = 1024 * 1024;
  const Case cases[] = {
      {"distinct-2.4MB", [=] { return distinct_records_dump(modules, 3 * mib); }},
      {"shared-name-2.2MB",
       [=] { return sorvane::testing::shared_record_dump(SharedRecord::name, modules, 2 * mib + mib / 5); }},
      {"shared-build-id-1MiB",
       [=] { return sorvane::testing::shared_record_dump(SharedRecord::elf_build_id, modules, mib); }},
      {"shared-pdb-4MiB", [=] { return sorvane::testing::shared_record_dump(SharedRecord::pdb70, modules, 4 * mib); }},
  };
  const std::string folder =
      std::filesystem::temp_directory_path() / ("sorvane-minidump-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::printf("%-22s %10s %12s %12s  %s\n", "dump", "file MB", "time ms", "peak MiB", "outcome");
  Outcome floor;
  for (const Case& c : cases) {
    const Outcome o = run_case(c, folder);
    if (&c == &cases[0]) floor = o;
    const std::string outcome = o.signal ? std::string("killed by ") + strsignal(o.signal) : "event sent";
    std::printf("%-22s %10.2f %12.1f %12.1f  %s  (x%.1f time, x%.1f peak of the distinct dump)\n", c.name,
                o.file_bytes / 1e6, o.ms, o.peak_kib / 1024.0, outcome.c_str(), o.ms / floor.ms,
                double(o.peak_kib) / floor.peak_kib);
  }
  std::filesystem::remove_all(folder);
}

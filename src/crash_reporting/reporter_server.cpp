/*
 * Runs the reporter's loop: wait for a crash message, dump the parent, confirm, then turn the dump
 * into one fatal event and send it. After a crash the loop goes back to waiting; it ends when the
 * parent is gone or the wait itself fails.
 */
#include "crash_reporting/reporter_server.h"

#include <chrono>
#include <string>

#include "crash_reporting/minidump_writer.h"
#include "crash_reporting/process_minidump.h"
#include "crash_reporting/process_reader.h"
#include "platform/crash_capture.h"
#include "platform/pause_testing.h"

namespace sorvane::crash_reporting {
namespace {

constexpr const char* dump_suffix = ".dmp";
// Far longer than a reporter takes from creating its dump file to locking it.
constexpr std::chrono::seconds left_dump_age{60};

void report_crash(ErrorTrackingClient& client, int parent, const platform::CrashMessage& message) {
  std::string dump;
  {
    // Lives only in this block, so the freeze covers the memory reads and not the file writing or
    // the sending.
    const platform::ProcessFreeze freeze(parent);
    dump = write_minidump(read_crashed_process(parent, message, freeze.registers()));
  }
  // The dump goes to a private file in the temporary folder and is deleted after processing.
  auto dump_file = platform::write_private_temp_file(dump, dump_suffix);
  const std::string path = dump_file ? dump_file->path() : std::string();
  // Confirmed even when no file could be made, and before the processing and the flush, which
  // alone may take 20 seconds.
  platform::confirm_dump_written();
#ifdef SORVANE_TEST_BUILD
  platform::testing_pause_point("crash dump written");
#endif
  Scope scope;
  scope.add_attachment({path, "application/x-dmp", "event.minidump", dump});
  // Clears the attachment added above, so the raw dump does not leave with the event.
  process_minidump(scope, path);
  client.capture_event({{"level", "fatal"}}, &scope);
  // Deletes the file before the wait for the network.
  dump_file.reset();
  client.flush(std::chrono::seconds(20));
}

}  // namespace

int serve_crash_requests(ErrorTrackingClient& client) {
  const int parent = platform::parent_process_id();
  for (;;) {
    platform::CrashMessage message;
    const platform::CrashWait got = platform::wait_for_crash(message);
    if (got != platform::CrashWait::crash) {
      if (got == platform::CrashWait::parent_ended) return 0;
      client.capture_event({{"level", "error"}, {"exception", {{"values", {{{"type", "Crash reporter failed"}}}}}}});
      client.flush(std::chrono::seconds(5));
      return 1;
    }
    // A message without the expected magic is ignored, and the wait starts again.
    if (message.magic != platform::CrashMessage{}.magic) continue;
    report_crash(client, parent, message);
  }
}

void remove_left_dumps() { platform::remove_left_private_temp_files(dump_suffix, left_dump_age); }

}  // namespace sorvane::crash_reporting

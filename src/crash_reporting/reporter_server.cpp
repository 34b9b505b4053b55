#include "crash_reporting/reporter_server.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "crash_reporting/minidump_writer.h"
#include "crash_reporting/process_minidump.h"
#include "crash_reporting/process_reader.h"
#include "platform/crash_capture.h"

namespace sorvane::crash_reporting {
namespace {

void report_crash(ErrorTrackingClient& client, int parent, const platform::CrashMessage& message) {
  std::string dump;
  {
    const platform::ProcessFreeze freeze(parent);
    dump = write_minidump(read_crashed_process(parent, message, freeze.registers()));
  }
  // The dump goes to a private file in the temporary folder and is deleted after processing.
  const std::string path = platform::write_private_temp_file(dump, ".dmp");
  platform::confirm_dump_written();
  Scope scope;
  scope.add_attachment({path, "application/x-dmp", "event.minidump", dump});
  process_minidump(scope, path);
  client.capture_event({{"level", "fatal"}}, &scope);
  if (!path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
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
    if (message.magic != platform::CrashMessage{}.magic) continue;
    report_crash(client, parent, message);
  }
}

}  // namespace sorvane::crash_reporting

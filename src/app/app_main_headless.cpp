// The entry point of the headless build: the storage report runs as in the desktop build; the
// desktop application cannot start, since this build has no window.
#include <string>

#include "app/startup.h"
#include "platform/console.h"
#include "platform/process.h"
#include "scanning/storage_report.h"

namespace sorvane {

int app_main(int argc, char** argv) {
  const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
  if (args.size() >= 2 && args[1] == "--storage-report") {
    return scan::storage_report_main(args.size() >= 3 ? args[2].c_str() : nullptr);
  }
  platform::write_standard_error("desktop startup failed: this build has no window\n");
  return 101;
}

}  // namespace sorvane

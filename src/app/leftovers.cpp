#include "app/leftovers.h"

#include "cache/scan_index.h"
#include "platform/paths.h"

namespace sorvane::app {

// The cache is the one file of the data folder written through a temporary file; a save killed
// between naming that file and renaming it leaves a copy of the whole cache, which would
// otherwise stay until the next remembered scan.
void remove_leftovers_of_earlier_runs() {
  if (const auto folder = platform::app_local_data_folder()) cache::remove_killed_saves(*folder);
}

}  // namespace sorvane::app

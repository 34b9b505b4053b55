#pragma once
// Showing an item in the desktop's file manager.
#include <string>

#include "base/result.h"

namespace sorvane::platform {

// Asks the file manager to show `path` selected in its folder (the FileManager1 D-Bus service);
// when no file manager answers, opens the folder that contains `path`. The item itself is never
// opened or launched. Blocks the calling thread (never the UI thread) for at most a few seconds.
Result<void> show_in_file_manager(const std::string& path);

}  // namespace sorvane::platform

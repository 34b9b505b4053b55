#pragma once
// check_app_update, download_app_update, install_app_update, and the installation of a kept
// update when the application ends.
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app_update/download.h"
#include "app_update/install.h"
#include "app_update/update_state.h"
#include "main/answer.h"
#include "main/dispatch.h"

namespace sorvane::app_update {

// What the update commands work with. The process-wide set is filled at start-up, before the
// first command runs, and only read afterwards.
struct UpdateServices {
  // Builds the update client from the updater settings; fails with its own text.
  std::function<platform::Result<UpdaterConfig>()> updater;
  ProgressSink progress;  // app-update-progress; a failure to deliver is ignored
  InstallHooks hooks;
  std::function<void()> request_restart = [] {};  // asks the desktop shell to start the application again
  std::vector<std::string> app_arguments;         // the command line after the program's path
  UpdatePermitSlot* permit = &UPDATE_IN_PROGRESS;
  Guarded<std::optional<KeptUpdate>>* kept = &KEPT_UPDATE;
  const std::atomic<bool>* operation_running = nullptr;  // OPERATION_RUNNING unless set
};

// The process's services: this build's updater settings, events through emit().
UpdateServices& update_services();

// The command algorithms; each blocks on the network and runs on a command task.
Answer check_app_update(const UpdateServices& services);
Answer download_app_update(const UpdateServices& services, const std::string& version);
Answer install_app_update(const UpdateServices& services, const std::string& version);

// At the exit of the event loop, on the main thread: installs the kept update without a relaunch
// unless an operation runs or an update is busy; a failure is one line on `errors`.
void install_kept_update(const UpdateServices& services, std::FILE* errors = stderr);

Work decode_check_app_update(const ArgReader&);
Work decode_download_app_update(const ArgReader&);
Work decode_install_app_update(const ArgReader&);

}  // namespace sorvane::app_update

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
#include "runtime/answer.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"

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
  // The slots and OPERATION_RUNNING; all three required (services_for sets them).
  UpdatePermitSlot* permit = nullptr;
  Guarded<std::optional<KeptUpdate>>* kept = nullptr;
  const std::atomic<bool>* operation_running = nullptr;
};

// The process's settings: this build's updater settings, events through emit(); no slots.
UpdateServices& update_services();
// update_services() bound to the application's slots and its OPERATION_RUNNING.
UpdateServices services_for(UpdateSlots& slots, const OperationFlags& flags);

// The command algorithms; each blocks on the network and runs on a command task.
Answer check_app_update(const UpdateServices& services);
Answer download_app_update(const UpdateServices& services, const std::string& version);
Answer install_app_update(const UpdateServices& services, const std::string& version);

// At the exit of the event loop, on the main thread: installs the kept update without a relaunch
// unless an operation runs or an update is busy; a failure is one line on `errors`.
void install_kept_update(const UpdateServices& services, std::FILE* errors = stderr);

Work decode_check_app_update(const ArgReader&, UpdateSlots& slots);
Work decode_download_app_update(const ArgReader&, UpdateSlots& slots);
Work decode_install_app_update(const ArgReader&, UpdateSlots& slots);

// The rows check_app_update, download_app_update, install_app_update.
CommandRows commands(UpdateSlots& slots);

}  // namespace sorvane::app_update

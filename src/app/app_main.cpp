/*
 * Runs the program from its arguments to its exit code. The storage report branches off before
 * anything else starts. Otherwise crash reporting, pools, the removal of leftovers, state,
 * dispatcher and builder follow in that order, then the desktop runs, and once it has returned a
 * kept update and a requested restart get their turn.
 */
#include <cstdio>
#include <cstring>

#include "app/app_builder.h"
#include "app/app_state.h"
#include "app/command_table.h"
#include "app/leftovers.h"
#include "app/startup.h"
#include "app_update/update_commands.h"
#include "config/app_context.h"
#include "crash_reporting/error_tracking.h"
#include "platform/process.h"
#include "runtime/pools.h"
#include "scanning/storage_report.h"
#include "shell/desktop.h"
#include "shell/startup.h"

namespace sorvane {
namespace {

constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;

// std::exit does not unwind the stack, so locals of app_main such as the state and the dispatcher
// are not destroyed on this path.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// The application context is large and built with deep recursion in places, so it gets a
// thread with a stack of its own that is joined at once.
std::shared_ptr<startup::AppContext> build_context_on_big_stack() {
  // Holds an error until the thread replaces it. `ran` tells whether the thread could run,
  // `result` whether the context was built, so both are checked.
  platform::Result<std::shared_ptr<startup::AppContext>> result = platform::Error{};
  auto ran = platform::run_with_stack(config_thread_stack, [&result] { result = config::build_app_context(); });
  if (!ran) fatal("unable to create thread with 8MiB stack");
  if (!result) fatal("the generated application context failed during creation: " + result.error().text);
  return result.value();
}

}  // namespace

int app_main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--storage-report") == 0) {
    return scan::storage_report_main(argc >= 3 ? argv[2] : nullptr);
  }

  auto error_client = startup::init_crash_reporting();

  start_pools();
  app::remove_leftovers_of_earlier_runs();
  // Declared before the dispatcher, whose rows are bound to it, and so destroyed after it.
  app::AppState state;
  Dispatcher dispatcher(app::command_table(state), startup::desktop_dialogs(), state.flags);
  auto builder = app::make_app_builder(dispatcher, error_client, std::vector<std::string>(argv + 1, argv + argc));

  auto& updates = app_update::update_services();
  // Copied while the builder still holds the arguments; run_desktop takes the builder by move
  // below.
  updates.app_arguments = builder.arguments;
  updates.request_restart = shell::request_restart;

  auto context = build_context_on_big_stack();
  if (auto ran = startup::run_desktop(std::move(builder), std::move(context)); !ran) {
    fatal("desktop startup failed: " + ran.error().text);
  }
  app_update::install_kept_update(app_update::services_for(state.updates, state.flags));
  startup::restart_if_requested(argv);
  return 0;
}

}  // namespace sorvane

/*
 * Starts the program. A storage-report request is answered first and returns before anything else
 * is set up. Otherwise the dispatcher, builder and update services are prepared, the context is
 * built on its own thread, and the desktop runs until its window closes. A kept update is
 * installed before the restart, because a successful restart replaces the process and runs nothing
 * after it.
 */
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "app_update/update_commands.h"
#include "main/command_table.h"
#include "main/startup.h"
#include "shell/desktop.h"

namespace sorvane {
namespace {

// 8,388,608 bytes. The failure text below spells out the size, so change both together.
constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

struct ContextJob {
  // Starts as an error, so the job counts as failed until the thread has stored its result.
  platform::Result<std::shared_ptr<startup::AppContext>> result = platform::Error{};
};

// The application context is large and built with deep recursion in places, so it gets a
// thread with a stack of its own that is joined at once.
std::shared_ptr<startup::AppContext> build_context_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, config_thread_stack);
  ContextJob job;
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        static_cast<ContextJob*>(arg)->result = startup::build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  // The thread writes into `job` in this stack frame, so it must have ended before the result is
  // read or the frame is left.
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the generated application context failed during creation: " + job.result.error().text);
  return job.result.value();
}

}  // namespace

int app_main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--storage-report") == 0) {
    return startup::run_storage_report(argc >= 3 ? argv[2] : nullptr);
  }

  auto error_client = startup::init_crash_reporting();

  Dispatcher dispatcher(command_table(), startup::desktop_dialogs());
  startup::AppBuilder builder;
  builder.plugins.push_back("updater");
  if (error_client) builder.plugins.push_back("error-report-bridge");
  builder.dispatcher = &dispatcher;
  builder.error_client = error_client;
  builder.arguments.assign(argv + 1, argv + argc);

  auto& updates = app_update::update_services();
  // Copied while the builder still holds them; it is moved from below.
  updates.app_arguments = builder.arguments;
  updates.request_restart = shell::request_restart;

  auto context = build_context_on_big_stack();
  if (auto ran = startup::run_desktop(std::move(builder), std::move(context)); !ran) {
    fatal("desktop startup failed: " + ran.error().text);
  }
  startup::install_kept_update();
  startup::restart_if_requested(argv);
  return 0;
}

}  // namespace sorvane

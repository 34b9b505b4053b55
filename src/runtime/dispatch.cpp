#include "runtime/dispatch.h"

#include <memory>

#include "runtime/flags.h"
#include "runtime/pools.h"

namespace sorvane {

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool Dispatcher::invoke(std::string_view name, Json args, Reply reply, ChannelOpener open_channel) {
  const CommandSpec* command = nullptr;
  for (const auto& row : table_) {
    if (row.name == name) {
      command = &row;
      break;
    }
  }
  if (command == nullptr) return false;
  if (command->run == Run::at_once) {
    reply(run_command(*command, args, std::move(open_channel)));
    return true;
  }
  worker_pool().submit([this, command, args = std::move(args), reply = std::move(reply),
                        open_channel = std::move(open_channel)]() mutable {
    reply(run_command(*command, args, std::move(open_channel)));
  });
  return true;
}

Answer Dispatcher::run_command(const CommandSpec& command, const Json& args, ChannelOpener open_channel) {
  Work work;
  try {
    work = command.decode(ArgReader(command.name, args));
  } catch (const InvalidArgs& e) {
    return Answer::fail(e.what());
  }
  const bool long_op = command.run == Run::long_op;
  auto guard = long_op ? OperationGuard::try_take(flags_) : std::optional<OperationGuard>{};
  if (long_op && !guard) return Answer::fail("Scan already running");
  CommandContext context{command.name, dialogs_, flags_, std::move(open_channel)};
  // Work that throws outside a blocking task is a bug; answer it like a failed task rather
  // than leaving the page without an answer. The guard releases the flag on every path.
  try {
    return work(context);
  } catch (...) {
    return Answer::fail(detail::panic_from_current_exception(detail::next_blocking_task_id()));
  }
}

}  // namespace sorvane

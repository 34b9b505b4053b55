#pragma once
// The command dispatcher: every request of the page arrives here and is matched by its exact
// name against the command table.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "main/answer.h"
#include "main/args.h"
#include "main/json.h"
#include "platform/dialogs.h"

namespace sorvane {

// What a command's work may use besides the process-wide state.
struct CommandContext {
  std::string_view command;
  platform::Dialogs& dialogs;
};

// The work of one command call, made by its decoder after the arguments were read.
using Work = std::function<Answer(CommandContext&)>;

enum class Run {
  at_once,  // answered by the dispatcher on the calling thread
  task,     // an asynchronous task on the worker pool
  long_op,  // a task under OPERATION_RUNNING ("Scan already running" when it is held)
};

// One row of the command table. `decode` reads every argument in the table's order (throwing
// InvalidArgs on the first bad one) and returns the work to do.
struct CommandSpec {
  std::string_view name;
  Run run;
  Work (*decode)(const ArgReader&);
};

using Reply = std::function<void(Answer)>;

// The text the shell answers for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(std::span<const CommandSpec> table, platform::Dialogs& dialogs) : table_(table), dialogs_(dialogs) {}

  // Hands the request to its command: answered before returning for the at-once commands, else
  // started as a task that answers through `reply` exactly once. False, with `reply` untouched,
  // when no command has this name. Thread-safe.
  bool invoke(std::string_view name, Json args, Reply reply);

 private:
  Answer run_command(const CommandSpec& command, const Json& args);
  std::span<const CommandSpec> table_;
  platform::Dialogs& dialogs_;
};

}  // namespace sorvane

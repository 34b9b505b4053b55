#pragma once
// The command dispatcher: every request of the page arrives here and is matched by its exact
// name against the command table.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "platform/dialogs.h"
#include "runtime/answer.h"
#include "runtime/args.h"
#include "runtime/channel.h"
#include "runtime/flags.h"

namespace sorvane {

// What a command's work is handed by the dispatcher. The state a command reads or changes
// (the current scan, a feature's session) is bound into its row when the table is assembled.
struct CommandContext {
  std::string_view command;
  platform::Dialogs& dialogs;
  OperationFlags& flags;
  // Opens a message channel of the page that sent this request (a command's channel argument).
  ChannelOpener open_channel;
};

// The work of one command call, made by its decoder after the arguments were read.
using Work = std::function<Answer(CommandContext&)>;

enum class Run {
  at_once,  // answered by the dispatcher on the calling thread
  task,     // an asynchronous task on the worker pool
  long_op,  // a task under OPERATION_RUNNING ("Scan already running" when it is held)
};

// Reads every argument in the command's order (throwing InvalidArgs on the first bad one) and
// returns the work to do.
using Decoder = std::function<Work(const ArgReader&)>;

// One row of the command table.
struct CommandSpec {
  std::string_view name;
  Run run;
  Decoder decode;
};

// A feature's rows, appended to the table in the order the feature lists them.
using CommandRows = std::vector<CommandSpec>;

// Sends the one answer of a request. A reply that throws has sent nothing, so the dispatcher may
// call it again with a shorter answer (an answer too large to serialise in the memory left).
using Reply = std::function<void(Answer)>;

// The text the shell answers for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

// Shows the pickers of `inner`; a pool thread that waits on one is parked (TaskPool::Parked)
// meanwhile, so an open picker does not hold a thread that queued commands need.
class ParkingDialogs final : public platform::Dialogs {
 public:
  explicit ParkingDialogs(platform::Dialogs& inner) : inner_(inner) {}
  std::optional<std::string> pick_folder(const std::string& title) override;
  std::optional<std::vector<std::string>> pick_folders(const std::string& title) override;
  std::optional<std::string> save_file(const platform::SaveDialogOptions& options) override;

 private:
  platform::Dialogs& inner_;
};

class Dispatcher {
 public:
  // `dialogs` and `flags` must outlive the dispatcher.
  Dispatcher(CommandRows table, platform::Dialogs& dialogs, OperationFlags& flags)
      : table_(std::move(table)), dialogs_(dialogs), flags_(flags) {}

  // Hands the request to its command: answered before returning for the at-once commands, else
  // started as a task that answers through `reply` exactly once. `open_channel` opens the
  // channels the request names (by default, channels nobody hears). False, with `reply`
  // untouched, when no command has this name. A failure of the command's own (memory that runs
  // out included) is its answer, never an exception. Thread-safe.
  bool invoke(std::string_view name, Json args, Reply reply, ChannelOpener open_channel = unheard_channels());

 private:
  struct Request;
  void start_task(const CommandSpec& command, Json& args, Reply& reply, ChannelOpener& open_channel);
  void answer(const CommandSpec& command, const Json& args, const Reply& reply, ChannelOpener open_channel);
  Answer run_command(const CommandSpec& command, const Json& args, ChannelOpener open_channel);
  const CommandRows table_;
  ParkingDialogs dialogs_;
  OperationFlags& flags_;
};

}  // namespace sorvane

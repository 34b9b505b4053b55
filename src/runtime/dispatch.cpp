#include "runtime/dispatch.h"

#include <memory>

#include "runtime/flags.h"
#include "runtime/memory_reserve.h"
#include "runtime/pools.h"

namespace sorvane {

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::optional<std::string> ParkingDialogs::pick_folder(const std::string& title) {
  TaskPool::Parked parked;
  return inner_.pick_folder(title);
}

std::optional<std::vector<std::string>> ParkingDialogs::pick_folders(const std::string& title) {
  TaskPool::Parked parked;
  return inner_.pick_folders(title);
}

std::optional<std::string> ParkingDialogs::save_file(const platform::SaveDialogOptions& options) {
  TaskPool::Parked parked;
  return inner_.save_file(options);
}

namespace {

// The answer of a request whose own answer could not be made or sent: the text of a failed task
// for the failure being handled (most often memory that ran out); nullopt when even that text
// cannot be made. Call only inside a handler.
std::optional<Answer> failure_answer() noexcept {
  try {
    return Answer::fail(detail::panic_from_current_exception(detail::next_blocking_task_id()));
  } catch (...) {
    return std::nullopt;
  }
}

// Sends `answer`; when sending fails, the shorter failure text in its place. A request whose
// answers all fail stays unanswered: nothing is left to answer it with. The memory reserve a
// failure may have spent is taken again once the request is done with.
void send(const Reply& reply, std::optional<Answer> answer) noexcept {
  for (int attempt = 0; attempt < 2 && answer; ++attempt) {
    try {
      reply(std::move(*answer));
      break;
    } catch (...) {
      answer = failure_answer();
    }
  }
  hold_memory_reserve();
}

}  // namespace

struct Dispatcher::Request {
  const CommandSpec* command = nullptr;
  Json args;
  Reply reply;
  ChannelOpener open_channel;
};

bool Dispatcher::invoke(std::string_view name, Json args, Reply reply, ChannelOpener open_channel) {
  const CommandSpec* command = nullptr;
  for (const auto& row : table_) {
    if (row.name == name) {
      command = &row;
      break;
    }
  }
  if (command == nullptr) return false;
  if (command->run == Run::at_once)
    answer(*command, args, reply, std::move(open_channel));
  else
    start_task(*command, args, reply, open_channel);
  return true;
}

// The request is moved into its task only once the task's memory is had, so a request that
// cannot be queued is still here to be answered.
void Dispatcher::start_task(const CommandSpec& command, Json& args, Reply& reply, ChannelOpener& open_channel) {
  std::shared_ptr<Request> request;
  try {
    request = std::make_shared<Request>();
  } catch (...) {
    return send(reply, failure_answer());
  }
  request->command = &command;
  request->args = std::move(args);
  request->reply = std::move(reply);
  request->open_channel = std::move(open_channel);
  try {
    worker_pool().submit([this, request] {
      answer(*request->command, request->args, request->reply, std::move(request->open_channel));
    });
  } catch (...) {
    send(request->reply, failure_answer());
  }
}

void Dispatcher::answer(const CommandSpec& command, const Json& args, const Reply& reply, ChannelOpener open_channel) {
  std::optional<Answer> result;
  try {
    result.emplace(run_command(command, args, std::move(open_channel)));
  } catch (...) {
    result = failure_answer();
  }
  send(reply, std::move(result));
}

// Anything but a bad argument that escapes the decoder or the work (a bug, or memory that ran
// out outside a blocking task) is answered by the caller like a failed task; the guard has
// released the flag by then.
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
  return work(context);
}

}  // namespace sorvane

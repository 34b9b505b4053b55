// libFuzzer target: a message of the page as the shell hands it on (the bridge's request, the
// dispatcher, every command's decoder of its arguments). Only the decoding runs: each row's work
// is replaced by an answer of null, so no message scans, opens, writes or sends anything. Every
// message must be answered exactly once, with a reply that the page's script can decode.
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/command_table.h"
#include "config/permissions.h"
#include "platform/dialogs.h"
#include "shell/bridge.h"

namespace {

using namespace sorvane;

CommandRows decoding_only(CommandRows table) {
  for (auto& row : table)
    row.decode = [decode = std::move(row.decode)](const ArgReader& args) -> Work {
      decode(args);
      return [](CommandContext&) { return Answer::ok(); };
    };
  return table;
}

Dispatcher& dispatcher() {
  static app::AppState state;
  static platform::ScriptedDialogs dialogs;
  static Dispatcher d(decoding_only(app::command_table(state)), dialogs, state.flags);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  // A bridge of its own per message: the event subscriptions that a message makes end with it.
  shell::Bridge bridge(dispatcher(), config::bridge_grants(), "main");
  auto reply = std::make_shared<std::promise<std::string>>();
  // A second answer sets the promise twice, which throws: the fuzzer reports it.
  bridge.handle(message, true, [reply](Answer answer) { reply->set_value(shell::reply_envelope(answer)); });
  const Json envelope = Json::parse(reply->get_future().get(), nullptr, false);
  if (envelope.is_discarded() || envelope.size() != 1 || !(envelope.contains("ok") || envelope.contains("err")))
    std::abort();
  return 0;
}

#pragma once
// The shell's side of the page bridge: one message of the page names a command and its
// arguments; admission by the window's grants, the shell's own commands, the program's commands
// through the dispatcher, and the answer as one reply text. Free of GTK so it can be tested.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.h"
#include "runtime/channel.h"
#include "runtime/dispatch.h"

namespace sorvane::shell {

// The text a command outside the grants is refused with: "Command X not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// nullopt when the request may run; else the refusal text. A "plugin:" command needs a grant
// that names it exactly for `window_label`, sent by the application's own page; every other
// name is the program's and is never refused here.
std::optional<std::string> admission_refusal(std::string_view command, std::span<const config::BridgeGrant> grants,
                                             std::string_view window_label, bool own_page);

// The reply the page's script decodes: {"ok":answer} or {"err":"text"}.
std::string reply_envelope(const Answer& answer);

// Event subscriptions of the page ("plugin:event|listen"). Main thread only.
class EventSubscriptions {
 public:
  struct Delivery {
    std::uint32_t handler;  // the page's callback handle
    std::string message;    // {"event","id","payload"} as JSON text
  };

  std::uint32_t listen(std::string event, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t id);
  // Drops every subscription: the page that made them is gone.
  void clear() { subscriptions_.clear(); }
  std::vector<Delivery> deliveries(std::string_view event, const Json& payload) const;

 private:
  struct Subscription {
    std::string event;
    std::uint32_t handler;
  };
  std::map<std::uint32_t, Subscription> subscriptions_;
  std::uint32_t next_id_ = 1;
};

// The message channels of the page. A request's channels belong to the document that sent it;
// each message goes to the main thread in call order and reaches the page's callback there, but
// not once a new document (a reload) has come: its callbacks are other ones under the same
// handles. Main thread only; the channels `opener` makes may send from any thread, also after
// this object is gone (their messages are then dropped).
class PageChannels {
 public:
  // Runs a job on the main thread, jobs in the order they were handed over.
  using Post = std::function<void(std::function<void()>)>;
  // Calls the page's callback `handler` with the JSON text `message`.
  using Deliver = std::function<void(std::uint32_t handler, const std::string& message)>;

  PageChannels(Post post, Deliver deliver);
  // The opener of a request the current document makes now.
  ChannelOpener opener() const;
  // A new document was committed: every earlier document's messages are dropped from now on.
  void new_document() { ++state_->document; }

 private:
  struct State {
    std::uint64_t document = 0;
    Deliver deliver;
  };
  Post post_;
  std::shared_ptr<State> state_;
};

// A shell command served on the main thread, e.g. "plugin:window|start_dragging".
using ShellHandler = std::function<Answer(const Json& args)>;

class Bridge {
 public:
  Bridge(Dispatcher& dispatcher, std::span<const config::BridgeGrant> grants, std::string window_label);

  // Registers a shell command under its full name ("plugin:<plugin>|<command>").
  void add_shell_command(std::string name, ShellHandler run);
  EventSubscriptions& events() { return events_; }

  // Handles one message text of the page. `reply` is called exactly once: at once for shell and
  // at-once commands, later from a worker thread for tasks. The command's channels are opened
  // by `open_channel`. Main thread only.
  void handle(std::string_view message, bool own_page, Reply reply, ChannelOpener open_channel = unheard_channels());

 private:
  void add_event_commands();
  Answer run_shell_command(const std::string& name, const Json& args);
  Dispatcher& dispatcher_;
  std::span<const config::BridgeGrant> grants_;
  std::string window_label_;
  std::map<std::string, ShellHandler, std::less<>> shell_commands_;
  EventSubscriptions events_;
};

}  // namespace sorvane::shell

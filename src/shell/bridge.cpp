/*
 * Takes one JSON message from the page through parsing, admission and execution to a single reply.
 * Names with the plugin prefix run at once from the bridge's own handler table; other names go to
 * the dispatcher, which may answer later. The event commands fill a subscription table that is
 * later read to build one message per listener of an emitted event. Channel messages take a
 * separate path, posted to the main thread and checked there against the document that opened
 * them.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <variant>

#include "runtime/events.h"

namespace sorvane::shell {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

std::string decode_event_name(const ArgReader& reader) {
  std::string event = reader.required<std::string>("event");
  if (!valid_event_name(event))
    reader.fail("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return event;
}

}  // namespace

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::optional<std::string> admission_refusal(std::string_view command, std::span<const config::BridgeGrant> grants,
                                             std::string_view window_label, bool own_page) {
  // Program commands pass here even from a foreign page, so handle has to turn those away before
  // it calls this.
  if (!command.starts_with(plugin_prefix)) return std::nullopt;
  // The window pattern is compared as plain text, so a wildcard in it would match only a label
  // spelled the same way.
  const bool granted = std::any_of(grants.begin(), grants.end(), [&](const config::BridgeGrant& g) {
    return g.command == command && g.window_pattern == window_label;
  });
  if (granted && own_page) return std::nullopt;
  return not_allowed_text(command);
}

std::string reply_envelope(const Answer& answer) {
  if (!answer.is_ok()) return dump_json(Json{{"err", answer.error()}});
  // The value is appended as JSON text between the braces, so an answer of 7 becomes {"ok":7}.
  std::string text = R"({"ok":)";
  answer.append_value(text);
  text.push_back('}');
  return text;
}

std::uint32_t EventSubscriptions::listen(std::string event, std::uint32_t handler) {
  // Ids start at 1 and clear() does not reset the counter, so an id kept from an earlier document
  // does not name a new subscription after a reload.
  const std::uint32_t id = next_id_++;
  subscriptions_.emplace(id, Subscription{std::move(event), handler});
  return id;
}

void EventSubscriptions::unlisten(std::string_view event, std::uint32_t id) {
  auto it = subscriptions_.find(id);
  // Both the id and the event must match; an unknown id or another event's id changes nothing.
  if (it != subscriptions_.end() && it->second.event == event) subscriptions_.erase(it);
}

std::vector<EventSubscriptions::Delivery> EventSubscriptions::deliveries(std::string_view event,
                                                                         const Json& payload) const {
  std::vector<Delivery> out;
  // The map is ordered by id, so listeners are served from the lowest id up.
  for (const auto& [id, s] : subscriptions_) {
    if (s.event != event) continue;
    out.push_back({s.handler, dump_json(Json{{"event", s.event}, {"id", id}, {"payload", payload}})});
  }
  return out;
}

Bridge::Bridge(Dispatcher& dispatcher, std::span<const config::BridgeGrant> grants, std::string window_label)
    : dispatcher_(dispatcher), grants_(grants), window_label_(std::move(window_label)) {
  // The handlers added here capture this, so the bridge must stay at one address for as long as
  // they can run.
  add_event_commands();
}

void Bridge::add_shell_command(std::string name, ShellHandler run) {
  // A second registration under the same name replaces the first.
  shell_commands_[std::move(name)] = std::move(run);
}

// The page hears every emitter, so the target it names ({"kind":"Any"} by default) is read
// only for its shape.
void Bridge::add_event_commands() {
  add_shell_command("plugin:event|listen", [this](const Json& args) {
    const ArgReader reader("listen", args);
    std::string event = decode_event_name(reader);
    reader.optional<Json>("target");
    const std::uint32_t handler = reader.required<std::uint32_t>("handler");
    return Answer::ok(events_.listen(std::move(event), handler));
  });
  add_shell_command("plugin:event|unlisten", [this](const Json& args) {
    const ArgReader reader("unlisten", args);
    const std::string event = decode_event_name(reader);
    events_.unlisten(event, reader.required<std::uint32_t>("eventId"));
    return Answer::ok();
  });
}

namespace {

struct Request {
  std::string name;
  Json args;
};

// {"cmd": text, "args": object}; "args" may be left out. The error is the reply text.
std::variant<Request, std::string> parse_request(std::string_view message) {
  // Members as written, so that an argument whose reader refuses a repeated key sees it repeated.
  const Json request = parse_json_as_written(message);
  const auto cmd = request.is_object() ? request.find("cmd") : request.end();
  if (cmd == request.end() || !cmd->is_string())
    return std::string("invalid bridge request: expected {\"cmd\": text, \"args\": object}");
  // Missing arguments become an empty object, but an explicit null counts as present and is
  // refused by the check below.
  Request parsed{cmd->get<std::string>(), request.contains("args") ? request["args"] : Json::object()};
  if (!parsed.args.is_object()) return "invalid bridge request: the arguments of " + parsed.name + " are not an object";
  return parsed;
}

}  // namespace

PageChannels::PageChannels(Post post, Deliver deliver)
    : post_(std::move(post)), state_(std::make_shared<State>(State{0, std::move(deliver)})) {}

ChannelOpener PageChannels::opener() const {
  // The document number is copied now and compared when the posted job runs: a channel opened
  // under document 3 is silent once the count is 4. The weak pointer lets a channel outlive this
  // object without keeping its state alive.
  return [post = post_, state = std::weak_ptr<State>(state_), document = state_->document](ChannelId id) {
    return Channel{id, [post, state, document, handler = id.handle](Json message) {
                     post([state, document, handler, text = dump_json(message)] {
                       const auto live = state.lock();
                       if (live != nullptr && live->document == document) live->deliver(handler, text);
                     });
                   }};
  };
}

void Bridge::handle(std::string_view message, bool own_page, Reply reply, ChannelOpener open_channel) {
  auto parsed = parse_request(message);
  if (auto* error = std::get_if<std::string>(&parsed)) return reply(Answer::fail(*error));
  auto& [name, args] = std::get<Request>(parsed);
  // Only the application's own page may use the bridge at all.
  if (!own_page && !name.starts_with(plugin_prefix))
    return reply(Answer::fail("Command " + name + " not allowed from this page"));
  if (auto refusal = admission_refusal(name, grants_, window_label_, own_page)) return reply(Answer::fail(*refusal));
  if (name.starts_with(plugin_prefix)) return reply(run_shell_command(name, args));

  // The dispatcher leaves `reply` untouched when it knows no such command, so it can still answer.
  auto shared = std::make_shared<Reply>(std::move(reply));
  // The name is still needed for the error text after this call, so it is not moved along with the
  // arguments.
  if (!dispatcher_.invoke(
          name, std::move(args), [shared](Answer a) { (*shared)(std::move(a)); }, std::move(open_channel)))
    (*shared)(Answer::fail(command_not_found_text(name)));
}

Answer Bridge::run_shell_command(const std::string& name, const Json& args) {
  auto it = shell_commands_.find(name);
  if (it == shell_commands_.end()) return Answer::fail(command_not_found_text(name));
  try {
    return it->second(args);
  } catch (const InvalidArgs& e) {
    // Only argument errors become a reply here; other exceptions pass on to the caller of handle.
    return Answer::fail(e.what());
  }
}

}  // namespace sorvane::shell

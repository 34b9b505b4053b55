/*
 * Turns three page commands into calls on the error tracking client. Each handler reads its
 * arguments inside run_checked, which makes an InvalidArgs exception the failed answer and
 * otherwise answers ok. Values cross from the bridge's Json type to the client's nlohmann::json
 * through to_map.
 */
#include "crash_reporting/page_bridge.h"

#include "runtime/args.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

// The two JSON types are converted by way of text: one writes it, the other parses it.
json to_map(const Json& value) { return json::parse(dump_json(value)); }

// Catches InvalidArgs alone; any other exception passes through to the caller.
Answer run_checked(const std::function<void()>& work) {
  try {
    work();
    return Answer::ok();
  } catch (const InvalidArgs& bad) {
    return Answer::fail(bad.what());
  }
}

Answer breadcrumb(ErrorTrackingClient& client, const Json& args) {
  return run_checked([&] {
    ArgReader reader("breadcrumb", args);
    Json crumb = reader.required<Json>("breadcrumb");
    if (!crumb.is_object()) reader.fail("breadcrumb", invalid_type_message(crumb, "a map"));
    client.add_breadcrumb(to_map(crumb));
  });
}

Answer envelope(ErrorTrackingClient& client, const Json& args) {
  return run_checked([&] {
    ArgReader reader("envelope", args);
    const auto text = reader.required<std::string>("envelope");
    auto parsed = parse_envelope(text);
    // The dereference below relies on reader.fail not returning.
    if (!parsed) reader.fail("envelope", "invalid envelope");
    client.capture_envelope(std::move(*parsed));
  });
}

// Each object key of `values` becomes one entry of the scope's map through `set`.
void each_entry(const ArgReader& reader, std::string_view key,
                const std::function<void(const std::string&, json)>& set) {
  // An absent key makes no call to set, and neither does an empty object; {"a": 1, "b": 2} makes
  // two.
  auto values = reader.optional<Json>(key);
  if (!values) return;
  if (!values->is_object()) reader.fail(key, invalid_type_message(*values, "a map"));
  for (auto it = values->begin(); it != values->end(); ++it) set(it.key(), to_map(it.value()));
}

Answer scope(ErrorTrackingClient& client, const Json& args) {
  return run_checked([&] {
    ArgReader reader("scope", args);
    auto user = reader.optional<Json>("user");
    client.configure_scope([&](Scope& scope) {
      // The user is handed on whatever its JSON type, while the three groups below must be
      // objects.
      if (user) scope.set_user(to_map(*user));
      each_entry(reader, "tags", [&](const std::string& k, json v) { scope.set_tag(k, std::move(v)); });
      each_entry(reader, "extra", [&](const std::string& k, json v) { scope.set_extra(k, std::move(v)); });
      each_entry(reader, "contexts", [&](const std::string& k, json v) { scope.set_context(k, std::move(v)); });
    });
  });
}

}  // namespace

// Each command holds its own shared_ptr, so the client lives at least as long as the commands; it
// must not be null.
std::vector<BridgeCommand> error_report_commands(std::shared_ptr<ErrorTrackingClient> client) {
  return {
      {"plugin:sentry|breadcrumb", [client](const Json& args) { return breadcrumb(*client, args); }},
      {"plugin:sentry|envelope", [client](const Json& args) { return envelope(*client, args); }},
      {"plugin:sentry|scope", [client](const Json& args) { return scope(*client, args); }},
  };
}

}  // namespace sorvane::crash_reporting

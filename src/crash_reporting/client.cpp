/*
 * Turns events and breadcrumbs into envelopes for the transport. An event from capture_event gets
 * defaults, machine contexts, the client's scope and the call's scope in that order, then passes
 * before_send and is serialized. Data is mostly filled in only where absent, so the earlier source
 * of a key wins. Events from capture_envelope get defaults and before_send but no scope data.
 * scope_mutex_ guards the shared scope.
 */
#include "crash_reporting/client.h"

#include "crash_reporting/event_id.h"
#include "crash_reporting/scrub.h"
#include "platform/os_info.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

// Merges one level deep: if the event already has an "os" context, that entry stays whole and
// gains no fields. A target that is not an object is replaced by one.
void merge_missing(json& event, const char* key, const json& values) {
  // Returns before event[key], which would otherwise insert a null entry for the key.
  if (!values.is_object() || values.empty()) return;
  json& target = event[key];
  if (!target.is_object()) target = json::object();
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!target.contains(it.key())) target[it.key()] = it.value();
}

EnvelopeItem attachment_item(const Attachment& attachment) {
  json header = {{"type", "attachment"},
                 {"filename", std::string(path_base_name(attachment.filename))},
                 {"attachment_type", attachment.attachment_type}};
  if (!attachment.content_type.empty()) header["content_type"] = attachment.content_type;
  return {std::move(header), attachment.bytes};
}

}  // namespace

// Appends first and then trims from the front: with a limit of 100 and 100 held, the oldest goes.
// The loop also handles a limit lower than in earlier calls.
void Scope::add_breadcrumb(json crumb, std::size_t limit) {
  if (limit == 0) return;
  breadcrumbs_.push_back(std::move(crumb));
  while (breadcrumbs_.size() > limit) breadcrumbs_.erase(breadcrumbs_.begin());
}

void Scope::apply(json& event) const {
  if (!user_.is_null() && !event.contains("user")) event["user"] = user_;
  merge_missing(event, "tags", tags_);
  merge_missing(event, "extra", extra_);
  merge_missing(event, "contexts", contexts_);
  // Unlike tags or contexts, breadcrumbs are added after those the event already carries.
  if (!breadcrumbs_.empty()) {
    json& crumbs = event["breadcrumbs"];
    if (!crumbs.is_array()) crumbs = json::array();
    for (const auto& crumb : breadcrumbs_) crumbs.push_back(crumb);
  }
  // Last, so that the steps see the merged data.
  for (const auto& step : processors_) step(event);
}

ErrorTrackingClient::ErrorTrackingClient(ClientOptions options) : options_(std::move(options)) {
  // The other methods use the transport without a null check.
  if (!options_.transport) options_.transport = std::make_unique<DiscardingTransport>();
}

// Destroys the transport while the scope, the mutex and the other options still exist, as members
// are destroyed only after this body.
ErrorTrackingClient::~ErrorTrackingClient() { options_.transport.reset(); }

// A key that is present counts as set, even with a null value. An empty release is left out.
void ErrorTrackingClient::fill_defaults(json& event) const {
  if (!event.contains("event_id")) event["event_id"] = new_event_id();
  if (!event.contains("timestamp")) event["timestamp"] = unix_time_now();
  if (!event.contains("platform")) event["platform"] = "native";
  if (!event.contains("level")) event["level"] = "error";
  if (!event.contains("release") && !options_.release.empty()) event["release"] = options_.release;
  if (!event.contains("environment")) event["environment"] = options_.environment;
}

std::string ErrorTrackingClient::capture_event(json event, const Scope* call_scope) {
  if (!event.is_object()) event = json::object();
  fill_defaults(event);
  if (!event.contains("sdk")) event["sdk"] = {{"name", "sorvane.native"}, {"version", "0.1.0"}};
  const auto os = platform::os_info();
  json contexts = {{"os", {{"name", os.name}, {"version", os.version}}},
                   {"device", {{"arch", platform::build_arch()}}}};
  merge_missing(event, "contexts", contexts);
  std::vector<Attachment> attachments;
  {
    // The scope's event steps run under this lock, so they must not call back into methods of this
    // client that take it: std::mutex is not recursive. Attachments are copied so that they can be
    // used after the unlock.
    std::lock_guard lock(scope_mutex_);
    scope_.apply(event);
    attachments = scope_.attachments();
  }
  if (call_scope != nullptr) {
    call_scope->apply(event);
    attachments.insert(attachments.end(), call_scope->attachments().begin(), call_scope->attachments().end());
  }
  // After both scopes, so the filter sees what they added to the event.
  if (options_.before_send) options_.before_send(event);
  // Read after before_send, so the answer matches the id in the envelope even if the filter
  // changed it.
  const std::string id = event.value("event_id", "");
  Envelope envelope = event_envelope(event);
  for (const auto& attachment : attachments) envelope.items.push_back(attachment_item(attachment));
  options_.transport->send(serialize_envelope(envelope));
  return id;
}

void ErrorTrackingClient::capture_envelope(Envelope envelope) {
  Envelope out;
  std::vector<EnvelopeItem> kept;
  for (auto& item : envelope.items) {
    // An item without a type yields null here and is dropped too.
    if (item.header.value("type", json()) != "event") continue;
    json event = json::parse(item.payload, nullptr, false);
    if (event.is_discarded() || !event.is_object()) continue;
    // Must come before fill_defaults, which would set "native".
    if (!event.contains("platform")) event["platform"] = "javascript";
    fill_defaults(event);
    if (options_.before_send) options_.before_send(event);
    // The new envelope takes the id of its first kept event; the incoming envelope header is not
    // passed on.
    if (out.header.empty()) out.header["event_id"] = event.value("event_id", "");
    out.items.push_back({json{{"type", "event"}}, compact_json(event)});
  }
  if (out.items.empty()) return;
  options_.transport->send(serialize_envelope(out));
}

void ErrorTrackingClient::add_breadcrumb(json crumb) {
  // Runs outside the lock and may edit the crumb before it is stored.
  if (options_.before_breadcrumb && !options_.before_breadcrumb(crumb)) return;
  std::lock_guard lock(scope_mutex_);
  scope_.add_breadcrumb(std::move(crumb), options_.max_breadcrumbs);
}

void ErrorTrackingClient::configure_scope(const std::function<void(Scope&)>& change) {
  std::lock_guard lock(scope_mutex_);
  // `change` must not call client methods that lock the scope, nor keep the reference after it
  // returns.
  change(scope_);
}

}  // namespace sorvane::crash_reporting

#pragma once
// The error-tracking client: builds events from the scope, filters them last with the before-send
// step and hands their envelopes to the transport.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "crash_reporting/dsn.h"
#include "crash_reporting/envelope.h"
#include "crash_reporting/transport.h"

namespace sorvane::crash_reporting {

struct Attachment {
  std::string filename;  // sent as its base name
  std::string content_type;
  std::string attachment_type = "event.attachment";
  std::string bytes;
};

// A step run on each event the scope is applied to, after the scope's own data.
using EventProcessor = std::function<void(nlohmann::json& event)>;

// Data added to events: user, tags, extra, contexts, breadcrumbs, attachments and event steps.
// Not thread-safe by itself; the client guards its own scope.
class Scope {
 public:
  void set_user(nlohmann::json user) { user_ = std::move(user); }
  void set_tag(const std::string& key, nlohmann::json value) { tags_[key] = std::move(value); }
  void set_extra(const std::string& key, nlohmann::json value) { extra_[key] = std::move(value); }
  void set_context(const std::string& key, nlohmann::json value) { contexts_[key] = std::move(value); }
  // Keeps at most `limit` breadcrumbs, dropping the oldest; a limit of 0 keeps none.
  void add_breadcrumb(nlohmann::json crumb, std::size_t limit);
  void add_attachment(Attachment attachment) { attachments_.push_back(std::move(attachment)); }
  void clear_attachments() { attachments_.clear(); }
  const std::vector<Attachment>& attachments() const { return attachments_; }
  void add_event_processor(EventProcessor step) { processors_.push_back(std::move(step)); }

  // Fills what the event does not set itself, then runs the event steps in order.
  void apply(nlohmann::json& event) const;

 private:
  nlohmann::json user_;
  nlohmann::json tags_ = nlohmann::json::object();
  nlohmann::json extra_ = nlohmann::json::object();
  nlohmann::json contexts_ = nlohmann::json::object();
  std::vector<nlohmann::json> breadcrumbs_;
  std::vector<Attachment> attachments_;
  std::vector<EventProcessor> processors_;
};

struct ClientOptions {
  std::optional<Dsn> dsn;
  std::string release;
  std::string environment = "production";
  std::size_t max_breadcrumbs = 100;
  // Answers false to discard the breadcrumb.
  std::function<bool(nlohmann::json& crumb)> before_breadcrumb;
  // The last step before an event is sent.
  std::function<void(nlohmann::json& event)> before_send;
  std::unique_ptr<Transport> transport;  // required; DiscardingTransport when there is no address
};

class ErrorTrackingClient {
 public:
  explicit ErrorTrackingClient(ClientOptions options);
  // Sends what is still queued, within the transport's shutdown wait.
  ~ErrorTrackingClient();

  // Completes the event (id, time, release, environment, platform, OS context), applies the
  // client's scope and then `call_scope`, runs before-send and queues its envelope with the
  // attachments of both scopes. Answers the event id. Thread-safe.
  std::string capture_event(nlohmann::json event, const Scope* call_scope = nullptr);

  // Queues an envelope made elsewhere (the page's reports): each event item gets the client's
  // release and environment where it has none and passes before-send; items of any other type
  // are dropped, so nothing leaves unfiltered. Thread-safe.
  void capture_envelope(Envelope envelope);

  // Offers the breadcrumb to the filter, then keeps it within the breadcrumb limit. Thread-safe.
  void add_breadcrumb(nlohmann::json crumb);
  // Runs `change` on the client's scope under its lock. Thread-safe.
  void configure_scope(const std::function<void(Scope&)>& change);

  bool flush(std::chrono::milliseconds timeout) { return options_.transport->flush(timeout); }
  const ClientOptions& options() const { return options_; }

 private:
  void fill_defaults(nlohmann::json& event) const;
  ClientOptions options_;
  std::mutex scope_mutex_;  // guards scope_
  Scope scope_;
};

}  // namespace sorvane::crash_reporting

/*
 * Downloads an update package, reports its progress and checks its signature. package_request
 * turns record and configuration into a request, whose chunk callback feeds ProgressSteps; the
 * collected body is returned only after a successful status. download_and_verify passes that body
 * through verify_update, so its caller gets either bytes that passed the check or an error.
 */
#include "app_update/download.h"

#include "app_update/minisign.h"

namespace sorvane::app_update {
namespace {

using platform::Error;
using platform::ErrorKind;

net::HttpRequest package_request(const UpdateRecord& record, const UpdaterConfig& config) {
  net::HttpRequest request;
  request.url = record.download_url;
  request.headers = record.headers;
  // Added after the record's own headers, which stay in the list even if they carry the same
  // names.
  request.headers.push_back({"Accept", "application/octet-stream"});
  request.headers.push_back({"User-Agent", config.user_agent});
  // No limit on the whole download: a slow line may take long, but a stalled one fails.
  request.total_timeout = std::chrono::milliseconds(0);
  request.connect_timeout = config.connect_timeout;
  request.stall_timeout = config.stall_timeout;
  request.max_body_bytes = config.max_package_bytes;
  // A length that is no number only leaves the progress without a total.
  request.tolerate_bad_length = true;
  return request;
}

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::optional<Json> ProgressSteps::add(uint64_t chunk, std::optional<uint64_t> total) {
  downloaded_ += chunk;
  // Counted from the last event, not from fixed marks: after an event at 300,000 bytes the next is
  // due at 562,144. A chunk of several steps still gives one event.
  const bool step_reached = downloaded_ - at_last_event_ >= step;
  // Reports an end that falls short of a full step: a package of 100,000 bytes with a known total
  // gets its event when the last byte arrives.
  const bool total_reached = total && downloaded_ == *total;
  if (!step_reached && !total_reached) return std::nullopt;
  at_last_event_ = downloaded_;
  Json payload = Json::object();
  payload["downloaded"] = downloaded_;
  payload["total"] = or_null(total);
  return payload;
}

platform::Result<std::string> download_package(const UpdateRecord& record, const UpdaterConfig& config,
                                               const ProgressSink& progress) {
  auto request = package_request(record, config);
  ProgressSteps steps;
  request.on_chunk = [&](std::string_view chunk, const net::ResponseHead& head) {
    // The body of an error answer is not the package, so it must not count as progress.
    if (!success(head.status)) return;
    std::optional<uint64_t> total;
    if (auto length = head.header("Content-Length")) total = net::parse_content_length(*length);
    if (auto payload = steps.add(chunk.size(), total); payload && progress) progress(*payload);
  };
  auto response = net::send(request);
  if (!response) return response.error();
  const long status = response->head.status;
  if (!success(status)) {
    // The standard phrase comes first and the server's own is used only when there is none; with
    // neither, the text ends after the number.
    std::string reason(net::standard_reason(status));
    if (reason.empty()) reason = response->head.reason;
    return Error{ErrorKind::io, "`Download request failed with status: " + std::to_string(status) +
                                    (reason.empty() ? "" : " " + reason) + "`"};
  }
  return std::move(response->body);
}

platform::Result<void> verify_update(const UpdateRecord& record, const UpdaterConfig& config,
                                     std::string_view package) {
  // Without a key no package can pass, and this names the cause before the signature is looked at.
  if (config.pubkey.empty()) return Error{ErrorKind::invalid_input, "no update public key is configured in this build"};
  return verify_package(config.pubkey, record.signature, package, record.version, config.require_signed_version);
}

platform::Result<std::string> download_and_verify(const UpdateRecord& record, const UpdaterConfig& config,
                                                  const ProgressSink& progress) {
  auto bytes = download_package(record, config, progress);
  if (!bytes) return bytes.error();
  if (auto verified = verify_update(record, config, *bytes); !verified) return verified.error();
  return bytes;
}

}  // namespace sorvane::app_update

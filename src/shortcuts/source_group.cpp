/*
 * Turns shortcut rows and their nested backup facts into JSON objects, writing a key with null
 * where an optional value is absent, so that the set of keys stays the same for every row.
 */
#include "shortcuts/source_group.h"

namespace sorvane::shortcuts {

Json to_json(const BackupAllocation& allocation) {
  Json j = Json::object();
  j["private"] = allocation.private_bytes;
  j["with_newer"] = allocation.with_newer;
  j["newest"] = allocation.newest;
  return j;
}

// A field added to BackupInfo stays out of the answer until it is also written here, as `identity`
// and `manifest_read` do.
Json to_json(const BackupInfo& info) {
  Json j = Json::object();
  j["family"] = or_null(info.family);
  j["inferred"] = info.inferred;
  j["ticket"] = or_null(info.ticket);
  j["allocation"] = info.allocation ? to_json(*info.allocation) : Json(nullptr);
  j["sharing"] = or_null(info.sharing);
  j["newer"] = or_null(info.newer);
  j["reason"] = or_null(info.reason);
  j["device"] = or_null(info.device);
  j["model"] = or_null(info.model);
  j["version"] = or_null(info.version);
  j["date"] = or_null(info.date);
  j["encrypted"] = or_null(info.encrypted);
  j["finished"] = or_null(info.finished);
  return j;
}

Json to_json(const SourceGroup& group) {
  Json j = Json::object();
  j["path"] = group.path;
  j["kind"] = group.kind;
  j["bytes"] = group.bytes;
  j["count"] = group.count;
  j["direct"] = group.direct;
  j["backup"] = group.backup ? to_json(*group.backup) : Json(nullptr);
  return j;
}

}  // namespace sorvane::shortcuts

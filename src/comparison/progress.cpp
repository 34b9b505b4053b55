/*
 * Builds the event's JSON field by field, so a field added to ComparisonProgress reaches listeners
 * only once to_json names it too.
 */
#include "comparison/progress.h"

#include "runtime/events.h"

namespace sorvane::comparison {

Json to_json(const ComparisonProgress& p) {
  Json j = Json::object();
  j["phase"] = p.phase;
  j["files"] = p.files;
  j["total"] = p.total;
  j["bytes"] = p.bytes;
  j["groups"] = p.groups;
  j["skipped"] = p.skipped;
  j["percent"] = p.percent;
  return j;
}

void emit_comparison_progress(const ComparisonProgress& p) { (void)emit("comparison-progress", to_json(p)); }

}  // namespace sorvane::comparison

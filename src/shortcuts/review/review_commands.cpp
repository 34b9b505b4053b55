#include "shortcuts/review/review_commands.h"

#include "runtime/channel.h"
#include "runtime/pools.h"
#include "shortcuts/review/backup_review.h"

namespace sorvane::shortcuts {

Work decode_backup_review(const ArgReader& args, scan::CurrentScan& scan) {
  // The page listens on the channel for provisional rows; this review has none to send, so the
  // channel is only checked and the rows come as the answer.
  decode_channel(args, "initial");
  return [&scan](CommandContext&) {
    auto done = run_blocking([&] { return review_backups(scan, system_now()); });
    if (!done) return Answer::fail(done.error().text);
    if (!*done) return Answer::fail(done->error().text);
    Json rows = Json::array();
    for (const SourceGroup& row : done->value()) rows.push_back(to_json(row));
    return Answer::ok(std::move(rows));
  };
}

CommandRows review_commands(scan::CurrentScan& scan) {
  return {
      {"backup_review", Run::task, [&scan](const ArgReader& args) { return decode_backup_review(args, scan); }},
  };
}

}  // namespace sorvane::shortcuts

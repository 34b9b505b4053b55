#include "shortcuts/review/review_commands.h"

#include "main/runtime.h"
#include "shortcuts/review/backup_review.h"
#include "shortcuts/review/channel.h"

namespace sorvane::shortcuts {

Work decode_backup_review(const ArgReader& args) {
  // The page listens on the channel for provisional rows; this review has none to send, so the
  // channel is only checked and the rows come as the answer.
  decode_channel(args, "initial");
  return [](CommandContext&) {
    auto done = run_blocking([] { return review_backups(system_now()); });
    if (!done) return Answer::fail(done.error().text);
    if (!*done) return Answer::fail(done->error().text);
    Json rows = Json::array();
    for (const SourceGroup& row : done->value()) rows.push_back(to_json(row));
    return Answer::ok(std::move(rows));
  };
}

}  // namespace sorvane::shortcuts

/*
 * Checks a proposed sorting plan against the current preview session and the disk, and lists the
 * rows that cannot be carried out. A request passes through decode_proposals, then, under the
 * slot's read lock, through check_proposals, where RowChecker tests each row and DestinationKeys
 * looks for clashes among the rows that passed. Problems with the request as a whole end the check
 * with an error, while problems of one row become issues keyed by its index. The checks only read
 * metadata and move nothing.
 */
#include "organize/plan_check.h"

#include <set>
#include <utility>

#include "base/utf8.h"
#include "organize/destination.h"
#include "organize/name_rules.h"
#include "organize/preview_items.h"
#include "platform/paths.h"
#include "runtime/pools.h"
#include "scan/text.h"

namespace sorvane::organize {
namespace {

using platform::ErrorKind;

platform::Error sentence(const char* text) { return platform::Error{ErrorKind::other, text}; }

// The source folder and every folder above it must be readable plain folders.
bool source_chain_is_plain(const std::string& root, platform::FileSystem& fs) {
  // Unlike is_ordinary_folder, this walk does not look at package extensions, so a source below a
  // folder such as "My.app" is not refused for that.
  if (!is_absolute_path(root)) return false;
  std::string level = root;
  for (;;) {
    auto meta = fs.metadata(level);
    if (!meta || !platform::is_plain_folder(meta->attributes)) return false;
    std::string up = platform::parent_path(level);
    if (up.empty() || up == level) return true;
    level = std::move(up);
  }
}

// The checks of one row before its destination key; nullptr when the row passes them.
class RowChecker {
 public:
  // Session, base and file system are kept by reference and must outlive the checker. The source
  // comparison is made once here, by components, so a trailing separator in `base` does not
  // matter.
  RowChecker(const OrganizeSession& session, uint64_t requested, const std::string& base, platform::FileSystem& fs)
      : session_(session),
        requested_(requested),
        base_(base),
        fs_(fs),
        base_is_source_(same_folder(base, session.root)) {}

  // The first failing test decides the reason. Both names are validated before destination_reason
  // joins them to a path, so a separator in the row cannot lead out of the base folder.
  const char* check(const Proposal& row) const {
    auto item = preview_item(session_, requested_, row.index, fs_);
    if (!item) return source_changed_reason;
    const std::string_view own = platform::file_name(item->path);
    // An own name that is not UTF-8 becomes empty, which is_valid_name refuses, so the row ends as
    // single_name_reason.
    const std::string_view own_name = is_valid_utf8(own) ? own : std::string_view();
    if (!names_are_valid(item->path, own_name, row)) return single_name_reason;
    // Compared byte for byte, letter case included: "a.JPG" may become "b.JPG" but not "b.jpg".
    if (kept_extension(own_name) != kept_extension(row.name)) return keep_extension_reason;
    if (is_package_name(row.folder)) return package_folder_reason;
    return destination_reason(row);
  }

 private:
  bool names_are_valid(const std::string& path, std::string_view own_name, const Proposal& row) const {
    const std::string parent = platform::parent_path(path);
    // The item must lie directly in the source folder; one in a sub-folder of it is refused.
    if (parent.empty() || !same_folder(parent, session_.root)) return false;
    if (!is_valid_name(own_name) || !is_valid_name(row.name)) return false;
    // Files may land directly in the base folder only when it lies outside the source.
    if (row.folder.empty()) return !base_is_source_;
    return is_valid_name(row.folder);
  }

  // A sub-folder that does not exist yet would be created, so nothing can be in its way.
  const char* destination_reason(const Proposal& row) const {
    const std::string folder = row.folder.empty() ? base_ : platform::join_path(base_, row.folder);
    auto meta = fs_.metadata(folder);
    if (!meta) return meta.error().kind == ErrorKind::not_found ? nullptr : destination_blocked_reason;
    if (!platform::is_plain_folder(meta->attributes)) return destination_blocked_reason;
    // The base folder itself may be a mount point; only a named sub-folder is tested for it.
    if (!row.folder.empty() && is_mount_point_in(base_, *meta, fs_)) return destination_blocked_reason;
    auto target = fs_.metadata(platform::join_path(folder, row.name));
    // Anything found at the target blocks the row, whether file or folder. Only "not found"
    // passes; another error means the place could not be checked.
    if (target) return item_exists_reason;
    return target.error().kind == ErrorKind::not_found ? nullptr : check_failed_reason;
  }

  const OrganizeSession& session_;
  uint64_t requested_;
  const std::string& base_;
  platform::FileSystem& fs_;
  bool base_is_source_;
};

// Rows that passed every other check and would end at the same place, letter case aside.
class DestinationKeys {
 public:
  void add(const Proposal& row, IssueTable& issues) {
    auto key = std::make_pair(scan::unicode_lower(row.folder), scan::unicode_lower(row.name));
    // try_emplace leaves an existing entry alone and returns it. If rows 1, 4 and 7 share a key,
    // row 4 marks 1 and 4, then row 7 marks 4 and 7, so the whole group is reported.
    auto [it, fresh] = latest_.try_emplace(std::move(key), row.index);
    if (fresh) return;
    issues[it->second] = same_destination_reason;
    issues[row.index] = same_destination_reason;
    it->second = row.index;
  }

 private:
  std::map<std::pair<std::string, std::string>, uint64_t> latest_;
};

platform::Result<std::string> checked_base(const OrganizeSession& session, const std::optional<std::string>& external,
                                           platform::FileSystem& fs) {
  if (!source_chain_is_plain(session.root, fs)) return sentence(folder_unavailable_text);
  auto base = base_folder(session, external);
  // A destination from the session is tested again, as the folder may have changed since it was
  // picked. The source needs no second test, because its chain was read just above.
  if (!base || (external && !is_ordinary_folder(*base, fs))) return sentence(destination_folder_again_text);
  return std::move(*base);
}

std::string row_text(const ArgReader& args, const Json& value) {
  return decode_value<std::string>(args, "rows", value);
}

Proposal decode_proposal(const ArgReader& args, const Json& row) {
  // A row comes either as an array in the order index, folder, name or as an object with those
  // fields. The length is tested first because the elements are then read by position.
  if (row.is_array()) {
    if (row.size() != 3)
      args.fail("rows", "invalid length " + std::to_string(row.size()) + ", expected struct Proposal with 3 elements");
    return Proposal{decode_value<uint64_t>(args, "rows", row[0]), row_text(args, row[1]), row_text(args, row[2])};
  }
  if (!row.is_object()) args.fail("rows", invalid_type_message(row, "struct Proposal"));
  const auto field = [&](const char* name) -> const Json& {
    auto it = row.find(name);
    if (it == row.end()) args.fail("rows", std::string("missing field `") + name + "`");
    return *it;
  };
  Proposal p;
  p.index = decode_value<uint64_t>(args, "rows", field("index"));
  p.folder = row_text(args, field("folder"));
  p.name = row_text(args, field("name"));
  return p;
}

}  // namespace

Json to_json(const ProposalIssue& issue) {
  Json j = Json::object();
  j["index"] = issue.index;
  j["reason"] = issue.reason;
  return j;
}

std::vector<ProposalIssue> collect_issues(const std::vector<Proposal>& rows, const IssueTable& issues) {
  std::vector<ProposalIssue> out;
  // Walking the rows gives the issues in the caller's order, whatever the order of the table; an
  // empty result means that no row was refused.
  for (const auto& row : rows)
    if (auto it = issues.find(row.index); it != issues.end()) out.push_back(ProposalIssue{row.index, it->second});
  return out;
}

platform::Result<std::vector<ProposalIssue>> check_proposals(const std::optional<OrganizeSession>& held,
                                                             uint64_t requested, const std::vector<Proposal>& rows,
                                                             const std::optional<std::string>& external,
                                                             platform::FileSystem& fs) {
  if (!held) return sentence(choose_folder_first_text);
  const OrganizeSession& session = *held;
  // More rows than items would have to repeat an index or go past the end, so such a plan is
  // refused before the disk is read.
  if (rows.empty() || requested != session.id || rows.size() > session.items.size()) return sentence(select_files_text);
  auto base = checked_base(session, external, fs);
  if (!base) return base.error();

  const RowChecker checker(session, requested, *base, fs);
  std::set<uint64_t> seen;
  IssueTable issues;
  DestinationKeys keys;
  for (const auto& row : rows) {
    // A repeated or out-of-range index ends the whole check and drops the issues found so far.
    if (!seen.insert(row.index).second) return sentence(repeated_source_text);
    if (row.index >= session.items.size()) return sentence(outside_preview_text);
    // Only a row that passed claims its destination. If row 2 is refused for its extension, row 5
    // with the same target is not marked as a clash.
    if (const char* reason = checker.check(row))
      issues[row.index] = reason;
    else
      keys.add(row, issues);
  }
  return collect_issues(rows, issues);
}

std::vector<Proposal> decode_proposals(const ArgReader& args, const Json& rows) {
  if (!rows.is_array()) args.fail("rows", invalid_type_message(rows, "a sequence"));
  std::vector<Proposal> out;
  out.reserve(rows.size());
  // Rows are decoded before the work is returned, so a malformed plan is reported without taking
  // the session lock.
  for (const auto& row : rows) out.push_back(decode_proposal(args, row));
  return out;
}

// The lock is held from the first check to the last issue, disk reads included, so the check
// sees one session throughout.
Work decode_check_organization(const ArgReader& args, OrganizeSessionSlot& slot) {
  auto session = args.required<uint64_t>("session");
  auto rows = decode_proposals(args, args.required<Json>("rows"));
  auto external = args.optional<std::string>("external");
  return [=, &slot](CommandContext&) {
    auto done = run_blocking([&] {
      auto held = slot.read();
      return check_proposals(*held, session, rows, external);
    });
    // The outer result tells whether run_blocking itself succeeded, the inner one whether the plan
    // could be checked; a plan with issues is still a successful answer.
    if (!done) return Answer::fail(done.error().text);
    if (!*done) return Answer::fail(done->error().text);
    Json out = Json::array();
    for (const auto& issue : done->value()) out.push_back(to_json(issue));
    return Answer::ok(std::move(out));
  };
}

}  // namespace sorvane::organize

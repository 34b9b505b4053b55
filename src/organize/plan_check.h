#pragma once
// The check of a sorting plan against the disk and the name rules, row by row. Reads metadata
// only and keeps nothing of the plan.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "organize/session.h"
#include "platform/metadata.h"
#include "runtime/dispatch.h"

namespace sorvane::organize {

inline constexpr const char* choose_folder_first_text = "Choose a folder first.";
inline constexpr const char* select_files_text = "Select files in the current folder.";
inline constexpr const char* folder_unavailable_text = "Folder unavailable. Choose it again.";
inline constexpr const char* destination_folder_again_text = "Choose the destination folder again.";
inline constexpr const char* repeated_source_text = "Repeated source in preview.";
inline constexpr const char* outside_preview_text = "Source outside current preview.";

inline constexpr const char* source_changed_reason = "Source changed or unavailable. Choose the folder again.";
inline constexpr const char* single_name_reason = "Use a single visible file and folder name.";
inline constexpr const char* keep_extension_reason = "Keep the original extension.";
inline constexpr const char* package_folder_reason = "Choose an ordinary folder outside an app or library.";
inline constexpr const char* destination_blocked_reason = "Destination is inaccessible, linked or already a file.";
inline constexpr const char* item_exists_reason = "An item already exists here.";
inline constexpr const char* check_failed_reason = "Could not check this destination.";
inline constexpr const char* same_destination_reason = "Two files have the same destination.";

// One row of a plan: preview item `index` goes to sub-folder `folder` (empty: the base folder
// itself) under the new name `name`.
struct Proposal {
  uint64_t index = 0;
  std::string folder;
  std::string name;
};

struct ProposalIssue {
  uint64_t index = 0;
  // One of the reason texts above; compared by its text, since two translation units may hold
  // the same text at different addresses.
  std::string_view reason;
  friend bool operator==(const ProposalIssue&, const ProposalIssue&) = default;
};

// {index, reason}.
Json to_json(const ProposalIssue& issue);

// Index → reason; a later reason for an index replaces the earlier one.
using IssueTable = std::map<uint64_t, const char*>;

// The issues of `rows` in request order, one per row whose index has a reason. Pure.
std::vector<ProposalIssue> collect_issues(const std::vector<Proposal>& rows, const IssueTable& issues);

// The whole check of `rows` against `session` (nullopt: no preview); a whole-request failure
// answers its sentence. The caller holds the session lock for the whole call.
platform::Result<std::vector<ProposalIssue>> check_proposals(const std::optional<OrganizeSession>& session,
                                                             uint64_t requested, const std::vector<Proposal>& rows,
                                                             const std::optional<std::string>& external,
                                                             platform::FileSystem& fs = platform::native_file_system());

// Reads `rows`: each an object with index, folder and name, or an array of those three.
// Throws InvalidArgs for the key "rows" on the first bad row.
std::vector<Proposal> decode_proposals(const ArgReader& args, const Json& rows);

Work decode_check_organization(const ArgReader&, OrganizeSessionSlot& slot);

}  // namespace sorvane::organize

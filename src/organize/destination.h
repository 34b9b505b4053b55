#pragma once
// The destination folder of a preview, and the states of the sub-folders a plan names under it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "organize/session.h"
#include "platform/metadata.h"
#include "runtime/dispatch.h"

namespace sorvane::organize {

inline constexpr const char* destination_picker_title = "Choose the destination for this preview";
inline constexpr const char* destination_unavailable_text = "Destination unavailable.";
inline constexpr const char* unsupported_destination_text = "Unsupported destination.";
inline constexpr const char* choose_source_again_text = "Choose your source again.";
inline constexpr const char* outside_source_text = "Choose an ordinary folder outside the source folder.";
inline constexpr const char* check_one_page_text = "Check one page at a time.";
inline constexpr const char* choose_a_source_text = "Choose a source first.";
inline constexpr const char* destination_again_text = "Choose your destination again.";

enum class FolderState { existing, fresh, blocked };

// "existing", "new" or "blocked".
std::string_view state_text(FolderState state);

// Stores canonical `destination` for session `requested` when that session is current and the
// folder is ordinary and outside its source. Answers the folder's text or the refusal. Takes the
// slot's lock for the whole check (metadata reads included).
platform::Result<std::string> choose_destination(OrganizeSessionSlot& slot, uint64_t requested,
                                                 const std::string& destination,
                                                 platform::FileSystem& fs = platform::native_file_system());

// The stored destination when `external` (also when empty) names it byte for byte, else the
// source folder when `external` is absent; nullopt when `external` does not match. Caller holds
// the session lock.
std::optional<std::string> base_folder(const OrganizeSession& session, const std::optional<std::string>& external);

// The state of sub-folder `name` under `base`. Reads metadata only; no lock.
FolderState folder_state(const std::string& base, const std::string& name,
                         platform::FileSystem& fs = platform::native_file_system());

// {name: state} for every distinct name. No lock.
Json folder_states(const std::string& base, const std::vector<std::string>& names,
                   platform::FileSystem& fs = platform::native_file_system());

Work decode_organize_destination(const ArgReader&, OrganizeSessionSlot& slot);
Work decode_organize_folders(const ArgReader&, OrganizeSessionSlot& slot);

}  // namespace sorvane::organize

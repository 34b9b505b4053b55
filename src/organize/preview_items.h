#pragma once
// Thumbnails and details of the preview's files. Every item is checked against the disk under
// the session lock (still the same plain file, directly in the source folder, with the recorded
// length and last-write time) and read only after the lock is let go, through a safe open that
// must find that same file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "organize/session.h"
#include "platform/metadata.h"
#include "runtime/dispatch.h"

namespace sorvane::organize {

inline constexpr uint32_t thumbnail_side = 112;
inline constexpr uint64_t thumbnail_max_bytes = 67'108'864;

inline constexpr const char* item_changed_text = "File changed or unavailable. Choose the folder again.";
inline constexpr const char* too_many_thumbnails_text = "Too many thumbnails requested.";
inline constexpr const char* select_folder_text = "Select a folder first.";

// A checked item: a copy of its path and the metadata just read.
struct PreviewedItem {
  std::string path;
  platform::Metadata metadata;
};

// Item `index` of `session` when `requested` is its id and the file is still the one listed;
// else the first failing check's sentence. The caller holds the session lock; reads metadata of
// the file and every folder above it.
platform::Result<PreviewedItem> preview_item(const OrganizeSession& session, uint64_t requested, uint64_t index,
                                             platform::FileSystem& fs = platform::native_file_system());

// The indices that pass preview_item and are small enough for a thumbnail, each once. The caller
// holds the session lock.
std::map<uint64_t, PreviewedItem> thumbnail_sources(const OrganizeSession& session, uint64_t requested,
                                                    const std::vector<uint64_t>& indices,
                                                    platform::FileSystem& fs = platform::native_file_system());

// {"index": base64 PNG} for each source whose thumbnail could be made. Reads the files: call
// with no lock held.
Json thumbnails_for(const std::map<uint64_t, PreviewedItem>& sources);

// The commands' blocking work.
platform::Result<Json> organize_thumbnails(OrganizeSessionSlot& slot, uint64_t requested,
                                           const std::vector<uint64_t>& indices,
                                           platform::FileSystem& fs = platform::native_file_system());
platform::Result<Json> organize_detail(OrganizeSessionSlot& slot, uint64_t requested, uint64_t index,
                                       platform::FileSystem& fs = platform::native_file_system());

Work decode_organize_thumbnails(const ArgReader&, OrganizeSessionSlot& slot);
Work decode_organize_detail(const ArgReader&, OrganizeSessionSlot& slot);

}  // namespace sorvane::organize

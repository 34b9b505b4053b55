#pragma once
// Folder comparison: each chosen folder reduced to one SHA-256 signature over its sorted listing
// of relative paths and file digests; folders with equal signatures hold the same tree.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "comparison/entry.h"
#include "comparison/progress.h"
#include "platform/metadata.h"
#include "runtime/dispatch.h"

namespace sorvane::folders {

inline constexpr const char* picker_title = "Choose two or more folders to compare";
inline constexpr const char* folder_unavailable_text = "Folder unavailable";
inline constexpr const char* too_few_folders_text = "Select at least two different folders together.";
inline constexpr const char* unreadable_folder_text = "A folder could not be read. Choose fully accessible folders.";
inline constexpr const char* link_text =
    "A link, cloud placeholder or special file prevents a complete folder comparison.";
inline constexpr const char* unsupported_path_text = "Unsupported path";
inline constexpr const char* file_changed_text = "A file changed or could not be read.";

struct FolderSignature {
  comparison::Digest digest{};
  uint64_t files = 0;
  uint64_t bytes = 0;  // summed lengths of the tree's files as the walk saw them
};

struct FolderMatch {
  std::vector<std::string> paths;  // canonical, in element-wise path order
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// {paths, files, bytes}, in that order.
Json to_json(const FolderMatch& match);

// The signature of the tree below canonical folder `root`; fails with the first sentence that
// applies (links, unreadable folders or files, unsupported names, "Comparison cancelled").
// Reads every file once; blocking thread; takes no lock.
platform::Result<FolderSignature> folder_signature(const std::string& root, const std::atomic<bool>& cancel,
                                                   platform::FileSystem& fs = platform::native_file_system());

// Paths compared element by element (names by their bytes), so a folder precedes those inside it.
bool path_elements_less(const std::string& a, const std::string& b);

using MatchMap = std::map<comparison::Digest, FolderMatch>;
// The entries of `map` holding two or more folders, in digest order.
std::vector<FolderMatch> matching_folder_groups(const MatchMap& map);

// The command's blocking work over the picker's answer: the list of FolderMatch or a sentence.
platform::Result<Json> compare_chosen_folders(const std::vector<std::string>& chosen, const std::atomic<bool>& cancel,
                                              const comparison::ProgressSink& sink,
                                              platform::FileSystem& fs = platform::native_file_system());

Work decode_compare_folders(const ArgReader&);

// The rows compare_folders.
CommandRows commands();

}  // namespace sorvane::folders

#include "scan/preview.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "runtime/pools.h"

namespace sorvane::scan {
namespace {

constexpr std::size_t category_count = category_labels.size();
// A long list is read in parts of about this many items or more (at most eight).
constexpr std::size_t min_part_items = 8'192;

// The sub-folders of the folded files, keyed by views into the item paths. A folder has few direct
// sub-folders while a pass folds up to millions of files, so a small open-addressed table with a
// hash of the name's first and last eight bytes beats a general map's per-lookup costs.
class FoldTable {
 public:
  FoldedSizes& at(std::string_view name) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.name = name;
        ++used_;
        return s.sizes;
      }
      if (s.name == name) return s.sizes;
    }
  }

  template <class Visit>
  void each(Visit visit) const {
    for (const Slot& s : slots_)
      if (s.used) visit(s.name, s.sizes);
  }

 private:
  struct Slot {
    std::string_view name;
    FoldedSizes sizes;
    bool used = false;
  };

  static uint64_t load8(const char* p, std::size_t n) {
    uint64_t v = 0;
    std::memcpy(&v, p, n < 8 ? n : 8);
    return v;
  }

  static std::size_t hash(std::string_view name) {
    const uint64_t head = load8(name.data(), name.size());
    const uint64_t tail = name.size() > 8 ? load8(name.data() + name.size() - 8, 8) : 0;
    uint64_t h = (head ^ std::rotl(tail, 29) ^ name.size()) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    used_ = 0;
    for (Slot& s : old)
      if (s.used) at(s.name) = s.sizes;
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

void append_joined(std::string& text, std::string_view name, char separator) {
  if (text.empty() || text.back() != separator) text += separator;
  text += name;
}

void append_summaries(std::vector<ScanItem>& answer, std::string_view prefix, std::optional<std::string_view> name,
                      const FoldedSizes& folded, char separator) {
  for (std::size_t c = 0; c < category_count; ++c) {
    if (folded.files[c] == 0) continue;
    const auto cat = static_cast<Category>(c);
    std::string path(prefix);
    if (name) append_joined(path, *name, separator);
    append_joined(path, std::string("Other files · ").append(label(cat)), separator);
    answer.push_back(ScanItem{std::move(path), folded.size[c], 0, true, cat});
  }
}

// The first sub-folder's name in the part of a path below the folder; nullopt for a file of the
// folder itself.
std::optional<std::string_view> sub_folder_of(std::string_view below, char separator) {
  const void* cut = std::memchr(below.data(), separator, below.size());
  if (cut == nullptr) return std::nullopt;
  return below.substr(0, static_cast<const char*>(cut) - below.data());
}

// What one part of the list gives: the sums of all its matches, and where its first matches are.
struct PartFold {
  std::vector<std::size_t> first;  // list indices of its first matches, at most the single limit
  FoldedSizes own_files;
  FoldTable sub_folders;
};

void fold_part(const std::vector<ScanItem>& items, std::size_t begin, std::size_t end, const FolderFilter& filter,
               char separator, PartFold& part) {
  // The match and the first sub-folder's name below the folder; names are short.
  const std::size_t fetch = filter.bytes_read() + 32;
  for (std::size_t i = begin; i < end; ++i) {
    if (i + path_prefetch_distance < end) prefetch_path(items[i + path_prefetch_distance], fetch);
    const ScanItem& item = items[i];
    const std::optional<std::string_view> below = filter.rest(item);
    if (!below) continue;
    if (part.first.size() < preview_single_limit) part.first.push_back(i);
    if (const auto name = sub_folder_of(*below, separator))
      part.sub_folders.at(*name).add(item.cat, item.size);
    else
      part.own_files.add(item.cat, item.size);
  }
}

}  // namespace

FolderFilter::FolderFilter(std::string_view folder_prefix, std::optional<std::string_view> category, bool direct,
                           char separator)
    : direct_(direct), separator_(separator) {
  while (!folder_prefix.empty() && folder_prefix.back() == separator) folder_prefix.remove_suffix(1);
  trimmed_ = folder_prefix;
  if (category) {
    category_ = category_from_label(*category);
    nothing_ = !category_;
  }
}

bool folder_match(const ScanItem& item, std::string_view folder_prefix, std::optional<std::string_view> category,
                  bool direct, char separator) {
  return FolderFilter(folder_prefix, category, direct, separator).rest(item).has_value();
}

namespace {

// The preview from the sums of every match: the first matches of the list are taken back out of
// them and given as they are, each other sum as a summary entry.
std::vector<ScanItem> finish_preview(const std::vector<ScanItem>& items, const std::vector<std::size_t>& first,
                                     const FolderFilter& filter, std::string_view folder_prefix, FoldedSizes own_files,
                                     FoldTable sub_folders, char separator) {
  std::vector<ScanItem> answer;
  answer.reserve(first.size());
  for (const std::size_t index : first) {
    const ScanItem& item = items[index];
    answer.push_back(item);
    const std::string_view below = *filter.rest(item);
    if (const auto name = sub_folder_of(below, separator))
      sub_folders.at(*name).take_back(item.cat, item.size);
    else
      own_files.take_back(item.cat, item.size);
  }
  append_summaries(answer, folder_prefix, std::nullopt, own_files, separator);
  sub_folders.each([&](std::string_view name, const FoldedSizes& folded) {
    append_summaries(answer, folder_prefix, name, folded, separator);
  });
  return answer;
}

}  // namespace

std::vector<ScanItem> preview_items(const std::vector<ScanItem>& items, std::string_view folder_prefix,
                                    std::optional<std::string_view> category, bool direct, char separator,
                                    std::size_t part_items) {
  const FolderFilter filter(folder_prefix, category, direct, separator);
  const std::size_t count = items.size();
  if (part_items == 0) part_items = part_length(count, min_part_items);
  // Each part folds every match it holds and notes its first ones; the first matches of the whole
  // list are then taken back out of the joined sums, so the list is read once, side by side.
  std::vector<PartFold> parts(count == 0 ? 0 : (count - 1) / part_items + 1);
  run_parts(parts.size(), [&](std::size_t p) {
    fold_part(items, p * part_items, std::min(count, (p + 1) * part_items), filter, separator, parts[p]);
  });
  FoldedSizes own_files;
  FoldTable sub_folders;
  std::vector<std::size_t> first;
  for (const PartFold& part : parts) {
    own_files.add(part.own_files);
    part.sub_folders.each([&](std::string_view name, const FoldedSizes& sums) { sub_folders.at(name).add(sums); });
    for (const std::size_t index : part.first) {
      if (first.size() == preview_single_limit) break;
      first.push_back(index);
    }
  }
  return finish_preview(items, first, filter, folder_prefix, own_files, std::move(sub_folders), separator);
}

struct FolderFold::Sums {
  Sums(std::string prefix, char separator)
      : folder_prefix(std::move(prefix)), filter(folder_prefix, std::nullopt, false, separator), separator(separator) {}

  std::string folder_prefix;
  FolderFilter filter;  // views folder_prefix, which never moves: the sums are held by pointer
  char separator;
  FoldedSizes own_files;
  FoldTable sub_folders;
  // The sub-folder of the item added last, and its sums in `sub_folders`: the walk lists a
  // sub-folder's whole tree before the next, so most items fall in the same one. Only a lookup
  // adds a slot, so the pointer holds until the next lookup.
  std::string_view last_name;
  FoldedSizes* last_sums = nullptr;
};

FolderFold::FolderFold(std::string folder_prefix, char separator)
    : sums_(std::make_unique<Sums>(std::move(folder_prefix), separator)) {}
FolderFold::FolderFold(FolderFold&&) noexcept = default;
FolderFold& FolderFold::operator=(FolderFold&&) noexcept = default;
FolderFold::~FolderFold() = default;

void FolderFold::add(const ScanItem& item) {
  const std::optional<std::string_view> below = sums_->filter.rest(item);
  if (!below) return;
  // A name holds no separator, so a text that starts with it and a separator has it first.
  const std::string_view last = sums_->last_name;
  if (sums_->last_sums != nullptr && below->size() > last.size() && (*below)[last.size()] == sums_->separator &&
      below->starts_with(last)) {
    sums_->last_sums->add(item.cat, item.size);
    return;
  }
  if (const auto name = sub_folder_of(*below, sums_->separator)) {
    FoldedSizes& sums = sums_->sub_folders.at(*name);
    sums.add(item.cat, item.size);
    sums_->last_name = *name;
    sums_->last_sums = &sums;
  } else {
    sums_->own_files.add(item.cat, item.size);
  }
}

std::vector<ScanItem> FolderFold::preview(const std::vector<ScanItem>& items) const {
  std::vector<std::size_t> first;
  for (std::size_t i = 0; i < items.size() && first.size() < preview_single_limit; ++i) {
    if (sums_->filter.rest(items[i])) first.push_back(i);
  }
  return finish_preview(items, first, sums_->filter, sums_->folder_prefix, sums_->own_files, sums_->sub_folders,
                        sums_->separator);
}

}  // namespace sorvane::scan

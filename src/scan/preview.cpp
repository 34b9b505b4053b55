#include "scan/preview.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace sorvane::scan {
namespace {

constexpr std::size_t category_count = category_labels.size();

// Folded sizes of one sub-folder (or of the folder's own files), per category.
struct FoldedSizes {
  std::array<uint64_t, category_count> size{};
  uint16_t seen = 0;  // bit per category that folded at least one file, a zero-length one included

  void add(Category cat, uint64_t bytes) {
    size[static_cast<std::size_t>(cat)] += bytes;
    seen |= static_cast<uint16_t>(1u << static_cast<unsigned>(cat));
  }
};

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
    if (!(folded.seen & (1u << c))) continue;
    const auto cat = static_cast<Category>(c);
    std::string path(prefix);
    if (name) append_joined(path, *name, separator);
    append_joined(path, std::string("Other files · ").append(label(cat)), separator);
    answer.push_back(ScanItem{std::move(path), folded.size[c], 0, true, cat});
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

std::vector<ScanItem> preview_items(const std::vector<ScanItem>& items, std::string_view folder_prefix,
                                    std::optional<std::string_view> category, bool direct, char separator) {
  const FolderFilter filter(folder_prefix, category, direct, separator);
  std::vector<ScanItem> answer;
  FoldedSizes own_files;
  FoldTable sub_folders;
  // The match and the first sub-folder's name below the folder; names are short.
  const std::size_t fetch = filter.bytes_read() + 32;
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + path_prefetch_distance < count) prefetch_path(items[i + path_prefetch_distance], fetch);
    const ScanItem& item = items[i];
    const std::optional<std::string_view> below = filter.rest(item);
    if (!below) continue;
    if (answer.size() < preview_single_limit) {
      answer.push_back(item);
      continue;
    }
    const void* cut = std::memchr(below->data(), separator, below->size());
    if (cut == nullptr)
      own_files.add(item.cat, item.size);
    else
      sub_folders.at(below->substr(0, static_cast<const char*>(cut) - below->data())).add(item.cat, item.size);
  }
  append_summaries(answer, folder_prefix, std::nullopt, own_files, separator);
  sub_folders.each([&](std::string_view name, const FoldedSizes& folded) {
    append_summaries(answer, folder_prefix, name, folded, separator);
  });
  return answer;
}

PreviewFold::PreviewFold(const std::vector<ScanItem>& items, std::string_view folder_prefix,
                         std::optional<std::string_view> category, bool direct, char separator)
    : prefix_(folder_prefix), direct_(direct), separator_(separator) {
  if (category) category_ = std::string(*category);
  const FolderFilter filter = this->filter();
  // Files of one folder come together in the walk's order: the last sub-folder found is tried first.
  std::string_view last_name;
  Sums* last = nullptr;
  for (const ScanItem& item : items) {
    const std::optional<std::string_view> below = filter.rest(item);
    if (!below) continue;
    const void* cut = std::memchr(below->data(), separator_, below->size());
    Sums* sums = &own_files_;
    if (cut != nullptr) {
      const std::string_view name = below->substr(0, static_cast<const char*>(cut) - below->data());
      if (last == nullptr || name != last_name) {
        last = &sub_folders_[std::string(name)];
        last_name = name;
      }
      sums = last;
    }
    const auto c = static_cast<std::size_t>(item.cat);
    sums->size[c] += item.size;
    sums->files[c] += 1;
  }
}

FolderFilter PreviewFold::filter() const {
  const std::optional<std::string_view> category =
      category_ ? std::optional<std::string_view>(*category_) : std::optional<std::string_view>();
  return FolderFilter(prefix_, category, direct_, separator_);
}

std::vector<ScanItem> PreviewFold::preview(const std::vector<ScanItem>& sorted) const {
  const FolderFilter filter = this->filter();
  std::vector<ScanItem> answer;
  Sums own = own_files_;
  std::unordered_map<std::string, Sums> subs = sub_folders_;
  for (std::size_t k = 0; k < sorted.size() && answer.size() < preview_single_limit; ++k) {
    const ScanItem& item = sorted[k];
    const std::optional<std::string_view> below = filter.rest(item);
    if (!below) continue;
    answer.push_back(item);
    const void* cut = std::memchr(below->data(), separator_, below->size());
    Sums& sums = cut == nullptr
                     ? own
                     : subs.find(std::string(below->substr(0, static_cast<const char*>(cut) - below->data())))->second;
    const auto c = static_cast<std::size_t>(item.cat);
    sums.size[c] -= item.size;  // sums wrap as preview_items's do, so taking back is exact
    sums.files[c] -= 1;
  }
  const auto summaries = [&](std::optional<std::string_view> name, const Sums& sums) {
    FoldedSizes folded;
    for (std::size_t c = 0; c < category_count; ++c) {
      if (sums.files[c] == 0) continue;
      folded.size[c] = sums.size[c];
      folded.seen |= static_cast<uint16_t>(1u << c);
    }
    append_summaries(answer, prefix_, name, folded, separator_);
  };
  summaries(std::nullopt, own);
  for (const auto& [name, sums] : subs) summaries(name, sums);
  return answer;
}

}  // namespace sorvane::scan

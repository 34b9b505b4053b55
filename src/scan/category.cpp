// The storage-category rules. The classifier runs once for every file of a walk, so it reads the
// path in place through a byte-folding table (A-Z to a-z, the separator to '/') instead of building
// a lower-cased copy; only a path holding non-ASCII text is lower-cased by ICU into a copy first.
#include "scan/category.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "scan/text.h"

namespace sorvane::scan {
namespace {

using FoldTable = std::array<unsigned char, 256>;

constexpr FoldTable make_fold_table(char separator) {
  FoldTable t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(lower_ascii(static_cast<char>(c)));
  t[static_cast<unsigned char>(separator)] = '/';
  return t;
}

constexpr FoldTable slash_fold = make_fold_table('/');
constexpr FoldTable backslash_fold = make_fold_table('\\');

// The path as the rules see it: lower-case ASCII and '/' separators, read byte by byte.
class FoldedPath {
 public:
  FoldedPath(std::string_view text, const FoldTable& fold) : text_(text), fold_(fold) {}

  std::size_t size() const { return text_.size(); }
  unsigned char operator[](std::size_t i) const { return fold_[static_cast<unsigned char>(text_[i])]; }

  bool matches_at(std::size_t pos, std::string_view pattern) const {
    if (pattern.size() > text_.size() - pos) return false;
    for (std::size_t k = 0; k < pattern.size(); ++k)
      if ((*this)[pos + k] != static_cast<unsigned char>(pattern[k])) return false;
    return true;
  }

  bool ends_with(std::string_view suffix) const {
    return suffix.size() <= text_.size() && matches_at(text_.size() - suffix.size(), suffix);
  }

  // True when the path has eight bytes and its table folds it as lower_ascii_word does, but for
  // the separator, which the table alone turns into '/'.
  bool last_word_folds_as_ascii() const {
    return text_.size() >= 8 && (&fold_ == &slash_fold || &fold_ == &backslash_fold);
  }

  // The last eight bytes, first byte lowest (the targets are little-endian), with their ASCII
  // letters lower-cased.
  uint64_t last_word_lowered() const {
    static_assert(std::endian::native == std::endian::little);
    uint64_t v;
    std::memcpy(&v, text_.data() + text_.size() - 8, 8);
    return lower_ascii_word(v);
  }

 private:
  std::string_view text_;
  const FoldTable& fold_;
};

// Folder patterns, each tagged with the rule it belongs to. Every pattern starts with '/' or '.',
// so one pass over the positions of those two bytes finds every occurrence of every pattern.
enum Hit : unsigned {
  hit_versions_store = 1u << 0,  // "/ostrel.versions/": a store whose other backup folders don't count
  hit_versions_data = 1u << 1,   // "/ostrel.versions/versions/"
  hit_backup = 1u << 2,
  hit_games = 1u << 3,
  hit_machine = 1u << 4,
  hit_photo_library = 1u << 5,
  hit_developer = 1u << 6,
  hit_cache = 1u << 7,
};

struct Pattern {
  std::string_view text;
  Hit hit;
};

constexpr Pattern folder_patterns[] = {
    {"/ostrel.versions/", hit_versions_store},
    {"/ostrel.versions/versions/", hit_versions_data},
    {"/mobilesync/backup/", hit_backup},
    {"/ostrel/backups/", hit_backup},
    {"/ostrel.backups/", hit_backup},
    {"/application support/vantrix/backups/", hit_backup},
    {"/com.keldrith.vantrix.unified.backupsetup/backups/", hit_backup},
    {"/steamapps/", hit_games},
    {"/epic games/", hit_games},
    {"/xboxgames/", hit_games},
    {"/gog games/", hit_games},
    {"/games/", hit_games},
    {".pvm/", hit_machine},
    {"/vm_bundles/", hit_machine},
    {".photoslibrary/", hit_photo_library},
    {"/target/debug/", hit_developer},
    {"/target/release/", hit_developer},
    {"/node_modules/", hit_developer},
    {"/deriveddata/", hit_developer},
    {"/.cargo/", hit_developer},
    {"/coresimulator/", hit_developer},
    {"/.gradle/", hit_developer},
    {"/caches/", hit_cache},
    {"/cache/", hit_cache},
};

constexpr std::size_t pattern_count = std::size(folder_patterns);
static_assert(pattern_count <= 32, "pattern sets are 32-bit masks");

// For a '/' or '.' followed by a given byte, the set of patterns that can start there. Most
// positions of a path have no candidate at all, and none has more than four.
struct PatternIndex {
  std::array<uint32_t, 256> after_slash{};
  std::array<uint32_t, 256> after_dot{};
};

constexpr PatternIndex make_pattern_index() {
  PatternIndex index;
  for (std::size_t i = 0; i < pattern_count; ++i) {
    const std::string_view text = folder_patterns[i].text;
    auto& row = text[0] == '/' ? index.after_slash : index.after_dot;
    row[static_cast<unsigned char>(text[1])] |= uint32_t{1} << i;
  }
  return index;
}

constexpr PatternIndex pattern_index = make_pattern_index();

unsigned folder_hits(const FoldedPath& path) {
  unsigned hits = 0;
  for (std::size_t pos = 0; pos + 1 < path.size(); ++pos) {
    const unsigned char c = path[pos];
    if (c != '/' && c != '.') continue;
    uint32_t candidates = (c == '/' ? pattern_index.after_slash : pattern_index.after_dot)[path[pos + 1]];
    for (; candidates != 0; candidates &= candidates - 1) {
      const Pattern& p = folder_patterns[std::countr_zero(candidates)];
      if (path.matches_at(pos, p.text)) hits |= p.hit;
    }
  }
  return hits;
}

// Steps in order; the first that holds decides. `hits` are the folder patterns found in `path`.
std::optional<Category> folder_category(unsigned hits, const FoldedPath& path) {
  if (hits & hit_versions_store) {
    if (hits & hit_versions_data) return Category::ios_backups;
  } else if (hits & hit_backup) {
    return Category::ios_backups;
  }
  if (hits & hit_games) return Category::games;
  if ((hits & hit_machine) || path.ends_with("/docker.raw")) return Category::disk_images;
  if (hits & hit_photo_library) return Category::photos;
  if (hits & hit_developer) return Category::developer;
  if (hits & hit_cache) return Category::caches;
  return std::nullopt;
}

// Extensions of two to five bytes packed into one integer, first byte lowest.
constexpr std::size_t shortest_extension = 2;
constexpr std::size_t longest_extension = 5;

constexpr uint64_t pack(std::string_view ext) {
  uint64_t v = 0;
  for (std::size_t i = ext.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(ext[i]);
  return v;
}

struct Extension {
  uint64_t packed;
  Category cat;
};

constexpr std::size_t extension_count = 53;

// Built at compile time, so a miscounted or doubled extension fails the build.
constexpr std::array<Extension, extension_count> make_extension_table() {
  struct Row {
    Category cat;
    std::array<std::string_view, 12> exts;
  };
  constexpr Row rows[] = {
      {Category::movies_video, {"mov", "avi", "mp4", "m4v", "mkv", "wmv", "mts", "mpg", "lrv", "webm", "m2ts", "insv"}},
      {Category::photos, {"jpg", "png", "gif", "dng", "cr2", "nef", "arw", "heic", "jpeg", "webp", "avif", "tiff"}},
      {Category::music, {"mp3", "wav", "m4a", "aac", "flac", "aiff"}},
      {Category::archives_installers, {"7z", "gz", "pkg", "msi", "dmg", "iso", "zip", "rar", "tar"}},
      {Category::disk_images, {"vdi", "hdd", "raw", "vmdk", "vhdx", "qcow2"}},
      {Category::documents, {"doc", "txt", "pdf", "csv", "docx", "xlsx", "pptx", "pages"}},
  };
  std::array<Extension, extension_count> table{};
  std::size_t n = 0;
  for (const Row& row : rows)
    for (std::string_view ext : row.exts)
      if (!ext.empty()) {
        if (ext.size() < shortest_extension || ext.size() > longest_extension) throw "an extension of another length";
        table.at(n++) = {pack(ext), row.cat};
      }
  if (n != table.size()) throw "extension count differs from the lists";
  std::sort(table.begin(), table.end(), [](const Extension& a, const Extension& b) { return a.packed < b.packed; });
  for (std::size_t i = 1; i < n; ++i)
    if (table[i - 1].packed == table[i].packed) throw "an extension stands in two lists";
  return table;
}

// The extensions by a multiplicative hash of their packed bytes, one to a slot: the multiplier
// is searched for at compile time, so that a lookup reads one slot. Every file of a walk is looked
// up, and a binary search's unpredictable steps cost more than the rest of the rules.
constexpr int extension_slot_bits = 8;

struct ExtensionSlots {
  uint64_t multiplier = 0;
  std::array<uint64_t, std::size_t{1} << extension_slot_bits> packed{};  // 0: an empty slot
  std::array<Category, std::size_t{1} << extension_slot_bits> cat{};     // other in an empty slot

  constexpr std::size_t slot(uint64_t key) const {
    return static_cast<std::size_t>((key * multiplier) >> (64 - extension_slot_bits));
  }
};

constexpr ExtensionSlots make_extension_slots() {
  constexpr std::array<Extension, extension_count> table = make_extension_table();
  uint64_t candidate = 0x9e3779b97f4a7c15;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    ExtensionSlots slots;
    slots.multiplier = candidate | 1;
    slots.cat.fill(Category::other);
    bool apart = true;
    for (const Extension& e : table) {
      const std::size_t s = slots.slot(e.packed);
      if (slots.packed[s] != 0) {
        apart = false;
        break;
      }
      slots.packed[s] = e.packed;
      slots.cat[s] = e.cat;
    }
    if (apart) return slots;
    candidate = candidate * 6364136223846793005u + 1442695040888963407u;
  }
  throw "no multiplier puts every extension in a slot of its own";
}

constexpr ExtensionSlots extension_slots = make_extension_slots();

Category extension_of_key(uint64_t key) {
  const std::size_t s = extension_slots.slot(key);
  return extension_slots.packed[s] == key ? extension_slots.cat[s] : Category::other;
}

// The extension rule on the path's last eight bytes, lower-cased, as one word: the candidate
// starts after the highest '.' among the last six bytes. The separator is the one byte whose
// folding differs here, and it is neither '.' nor in any extension, so the answer is the same.
Category extension_in_last_word(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101u;
  constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7fu;
  const uint64_t x = word ^ ('.' * ones);
  // 0x80 in exactly the bytes that are '.': no byte's sum carries into the next.
  uint64_t dots = ~(((x & low7) + low7) | x | low7);
  dots &= ~uint64_t{0xffff};
  if (dots == 0) return Category::other;
  const int dot_byte = (63 - std::countl_zero(dots)) / 8;
  const int len = 7 - dot_byte;
  if (len < static_cast<int>(shortest_extension)) return Category::other;
  return extension_of_key(word >> (8 * (dot_byte + 1)));
}

Category extension_category(const FoldedPath& path) {
  if (path.last_word_folds_as_ascii()) return extension_in_last_word(path.last_word_lowered());
  // The candidate is the text after the path's last '.', or the whole path without one. Only a
  // candidate of two to five bytes can name a category, so the '.' is looked for among the last
  // six bytes: a path without one there has no candidate of that length unless it is that short.
  const std::size_t size = path.size();
  const std::size_t lowest = size > longest_extension ? size - longest_extension - 1 : 0;
  std::size_t start = 0;
  for (std::size_t i = size; i-- > lowest;)
    if (path[i] == '.') {
      start = i + 1;
      break;
    }
  const std::size_t len = size - start;
  if (len < shortest_extension || len > longest_extension) return Category::other;
  uint64_t key = 0;
  for (std::size_t i = size; i-- > start;) key = (key << 8) | path[i];
  return extension_of_key(key);
}

Category classify(unsigned hits, const FoldedPath& path) {
  if (auto c = folder_category(hits, path)) return *c;
  return extension_category(path);
}

Category classify(const FoldedPath& path) { return classify(folder_hits(path), path); }

const FoldTable& fold_for(char separator, FoldTable& scratch) {
  if (separator == '/') return slash_fold;
  if (separator == '\\') return backslash_fold;
  scratch = make_fold_table(separator);
  return scratch;
}

}  // namespace

Category storage_category(std::string_view path, char separator) {
  FoldTable scratch;
  const FoldTable& fold = fold_for(separator, scratch);
  if (is_ascii(path)) return classify(FoldedPath(path, fold));
  // Lower-cased text holds no upper-case ASCII, so the same folding table still maps the separator;
  // text that ICU cannot lower comes back unchanged and is folded as ASCII alone.
  return classify(FoldedPath(unicode_lower(path), fold));
}

CategoryRules::CategoryRules(char separator) : separator_(separator) {}

Category CategoryRules::of(std::string_view path, std::size_t name_start) {
  FoldTable scratch;
  const FoldTable& fold = fold_for(separator_, scratch);
  const FoldedPath folded(path, fold);
  // Every folder pattern ends with '/', so a file's folder patterns all lie in its folder's part
  // of the path, its separator included, as long as the name itself holds no '/'. The folder's
  // part is read once for all of its files, whether it is ASCII included; a path that is not
  // takes the whole-path rules.
  const bool split = name_start > 0 && name_start <= path.size() && folded[name_start - 1] == '/' &&
                     std::memchr(path.data() + name_start, '/', path.size() - name_start) == nullptr;
  if (!split) return storage_category(path, separator_);
  const std::string_view folder = path.substr(0, name_start);
  if (!folder_known_ || folder != folder_) {
    folder_ascii_ = is_ascii(folder);
    folder_hits_ = folder_ascii_ ? folder_hits(FoldedPath(folder, fold)) : 0;
    folder_.assign(folder);
    folder_known_ = true;
  }
  if (!folder_ascii_ || !is_ascii(path.substr(name_start))) return storage_category(path, separator_);
  return classify(folder_hits_, folded);
}

}  // namespace sorvane::scan

/*
 * Turns the property lists of device backups into facts for the shortcut rows. read_backup_plists
 * loads up to three files under strict checks, and backup_facts draws identity, names, date and
 * state from whichever of them parsed. assign_backup_families then works across all rows, so it
 * has to run once their facts are filled in. Missing or unusable input leaves a fact empty instead
 * of raising an error.
 */
#include "shortcuts/backup_facts.h"

#include <map>

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace sorvane::shortcuts {
namespace {

using plist::Kind;
using plist::Value;

constexpr std::size_t text_limit = 96;

// One code point of UTF-8 text at `pos`, and its length; an ill-formed byte counts as a character
// of its own that is neither space nor control.
uint32_t code_point(std::string_view s, std::size_t pos, std::size_t& length) {
  const auto b = static_cast<uint8_t>(s[pos]);
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || pos + n > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For C3 A9, n is 2, the mask is 0x1F and cp
  // starts as 3; the loop then gives (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[pos + k]) & 0x3F);
  length = n;
  return cp;
}

// Control characters: C0, DEL and C1.
bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

struct CodePoint {
  std::size_t pos;
  std::size_t length;
  uint32_t cp;
};

// Keeps byte offsets beside the code points so that callers can cut the text at character
// boundaries. The length is at least 1 even for an ill-formed byte, so the loop always advances.
std::vector<CodePoint> code_points(std::string_view s) {
  std::vector<CodePoint> out;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t length = 1;
    const uint32_t cp = code_point(s, pos, length);
    out.push_back({pos, length, cp});
    pos += length;
  }
  return out;
}

// The result is a view into `s` and must not outlive it.
std::string_view trim_unicode(std::string_view s) {
  const auto points = code_points(s);
  std::size_t first = 0, last = points.size();
  while (first < last && is_unicode_white_space(points[first].cp)) ++first;
  while (last > first && is_unicode_white_space(points[last - 1].cp)) --last;
  if (first == last) return {};
  const std::size_t begin = points[first].pos;
  return s.substr(begin, points[last - 1].pos + points[last - 1].length - begin);
}

// Accepts a null or non-dict value, so callers can pass a property list or nested dict that was
// not found without testing it first.
const Value* text_of(const Value* dict, std::string_view key) {
  if (dict == nullptr || !dict->is_dict()) return nullptr;
  const Value* v = dict->find(key);
  return v != nullptr && v->kind == Kind::text ? v : nullptr;
}

// Every folder from the file's parent up to the top must be readable and neither a link nor a
// placeholder: a link anywhere above would make the read follow it.
bool ancestors_are_local(const std::string& path, platform::FileSystem& fs) {
  std::string folder = platform::parent_path(path);
  while (!folder.empty()) {
    auto meta = fs.metadata(folder);
    if (!meta || platform::is_link_or_placeholder(meta->attributes)) return false;
    std::string up = platform::parent_path(folder);
    // A top folder may be its own parent; without this test the loop would not end.
    if (up == folder) break;
    folder = std::move(up);
  }
  return true;
}

bool plain_of_length(const platform::Metadata& m, uint64_t length) {
  return platform::is_plain_file(m.attributes) && m.length == length;
}

// Brings the spellings of one device to a single form: "00008030-001A2B3C4D5E6F70" has 25
// characters and becomes the 24 characters "00008030001a2b3c4d5e6f70".
std::string normalised_identity(std::string_view raw) {
  std::string out;
  for (char c : trim_unicode(raw)) {
    if (c == '-') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
  }
  return out;
}

// Expects normalised text, as capitals and dashes are refused. An identity is 24 or 40 hex digits
// that are not all zero.
bool is_identity(std::string_view s) {
  if (s.size() != 24 && s.size() != 40) return false;
  bool all_zero = true;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    all_zero = all_zero && c == '0';
  }
  return !all_zero;
}

// The order of the places is their priority. A place whose text plist_text refuses is passed over,
// unlike in first_date, where the first date value settles the result.
std::optional<std::string> first_text(std::initializer_list<std::pair<const Value*, std::string_view>> places) {
  for (const auto& [dict, key] : places)
    if (auto text = plist_text(dict, key)) return text;
  return std::nullopt;
}

// The first of the places whose dict holds a date value, as RFC 3339 text; a date without a
// four-digit year has no such text and leaves the date empty.
std::optional<std::string> first_date(std::initializer_list<std::pair<const Value*, std::string_view>> places) {
  for (const auto& [dict, key] : places) {
    if (dict == nullptr || !dict->is_dict()) continue;
    const Value* v = dict->find(key);
    if (v == nullptr || v->kind != Kind::date) continue;
    return v->date ? format_rfc3339_utc(*v->date) : std::nullopt;
  }
  return std::nullopt;
}

// True for empty text, so callers must fix the length themselves, as the two substr calls in
// folder_name_identity do.
bool is_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An identity from a folder name such as "<identifier>" or "<identifier>-YYYYMMDD-HHMMSS".
std::optional<std::string> folder_name_identity(std::string_view path, char separator) {
  const std::size_t cut = path.rfind(separator);
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // The stamp, such as "-20240131-235959", is 16 characters with dashes at 0 and 9. It must go
  // before the dashes are dropped, or its 14 digits would join the identifier and spoil its
  // length. A name of just 16 characters is left whole, since nothing would remain.
  if (name.size() > 16) {
    const std::string_view stamp = name.substr(name.size() - 16);
    if (stamp[0] == '-' && stamp[9] == '-' && is_digits(stamp.substr(1, 8)) && is_digits(stamp.substr(10, 6)))
      name.remove_suffix(16);
  }
  std::string out;
  for (char c : name)
    if (c != '-') out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
  return is_identity(out) ? std::optional<std::string>(out) : std::nullopt;
}

}  // namespace

std::optional<plist::Value> read_small_file(const PlistItem& item, platform::FileSystem& fs) {
  // Checked before anything touches the disk, this also bounds the buffer allocated below.
  if (item.logical > small_file_limit) return std::nullopt;
  if (!ancestors_are_local(item.path, fs)) return std::nullopt;
  auto checked = fs.metadata(item.path);
  if (!checked || !plain_of_length(*checked, item.logical)) return std::nullopt;
  auto handle = platform::open_user_file(item.path);
  if (!handle) return std::nullopt;
  auto opened = handle->metadata();
  // The open file must be the one whose metadata was checked, not one swapped in since.
  if (!opened || !plain_of_length(*opened, item.logical) || opened->volume != checked->volume ||
      opened->file_index != checked->file_index)
    return std::nullopt;
  // One byte past the recorded length tells a file that grew since its metadata was read.
  std::string bytes(static_cast<std::size_t>(item.logical) + 1, '\0');
  auto read = handle->read_full(bytes.data(), bytes.size());
  // A shorter read means the file shrank, and is refused like one that grew.
  if (!read || *read != item.logical) return std::nullopt;
  bytes.resize(*read);
  auto value = plist::parse(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

BackupPlists read_backup_plists(const BackupFiles& files, platform::FileSystem& fs) {
  BackupPlists out;
  if (files.info) out.info = read_small_file(*files.info, fs);
  if (files.manifest) out.manifest = read_small_file(*files.manifest, fs);
  if (files.status) out.status = read_small_file(*files.status, fs);
  return out;
}

std::optional<std::string> plist_text(const plist::Value* value, std::string_view key) {
  const Value* text = text_of(value, key);
  if (text == nullptr) return std::nullopt;
  const std::string_view trimmed = trim_unicode(text->bytes);
  if (trimmed.empty()) return std::nullopt;
  const auto points = code_points(trimmed);
  // The whole trimmed text is checked, so a control character beyond the cut still rejects it.
  for (const CodePoint& p : points)
    if (is_control(p.cp)) return std::nullopt;
  if (points.size() <= text_limit) return std::string(trimmed);
  // points[96].pos is the byte offset of the 97th character, so the cut never splits a UTF-8
  // sequence. With 100 two-byte characters it keeps 192 bytes.
  return std::string(trimmed.substr(0, points[text_limit].pos));
}

// An absent candidate is skipped, but one that is present and malformed voids the result even if
// the others agree, because a wrong identity would merge different devices into one family.
std::optional<std::string> backup_device_identity(const plist::Value* info, const plist::Value* lockdown) {
  const std::pair<const Value*, std::string_view> candidates[] = {
      {info, "Target Identifier"}, {info, "Unique Identifier"}, {lockdown, "UniqueDeviceID"}};
  std::optional<std::string> identity;
  for (const auto& [dict, key] : candidates) {
    const Value* text = text_of(dict, key);
    if (text == nullptr) continue;
    std::string normal = normalised_identity(text->bytes);
    if (!is_identity(normal) || (identity && *identity != normal)) return std::nullopt;
    identity = std::move(normal);
  }
  return identity;
}

BackupInfo backup_facts(const BackupPlists& plists) {
  // These pointers borrow from `plists`; the texts placed in the facts are copies.
  const Value* info = plists.info ? &*plists.info : nullptr;
  const Value* manifest = plists.manifest ? &*plists.manifest : nullptr;
  const Value* status = plists.status ? &*plists.status : nullptr;
  const bool manifest_dict = manifest != nullptr && manifest->is_dict();
  const Value* lockdown = manifest_dict ? manifest->find("Lockdown") : nullptr;

  BackupInfo facts;
  facts.manifest_read = manifest_dict;
  facts.identity = backup_device_identity(info, lockdown);
  facts.device = first_text({{info, "Device Name"}, {lockdown, "DeviceName"}, {info, "Display Name"}});
  facts.model = first_text({{info, "Product Type"}, {lockdown, "ProductType"}});
  facts.version = first_text({{info, "Product Version"}, {lockdown, "ProductVersion"}});
  facts.date = first_date({{info, "Last Backup Date"}, {status, "Date"}, {manifest, "Date"}});
  if (manifest_dict) {
    const Value* encrypted = manifest->find("IsEncrypted");
    // A missing key or a value of another kind leaves `encrypted` at its initial state, so unknown
    // is not recorded as a plain false. The same holds for `finished` below when the status has no
    // usable text.
    if (encrypted != nullptr && encrypted->kind == Kind::boolean) facts.encrypted = encrypted->boolean;
  }
  if (auto state = plist_text(status, "SnapshotState")) facts.finished = *state == "finished";
  return facts;
}

// Needs two passes: names are gathered from all rows first, so a row can take its device name from
// one that comes later. If rows with the same identity carry different names, the last one is used
// for filling, and names already present are not replaced.
void assign_backup_families(std::vector<SourceGroup>& rows, char separator) {
  std::map<std::string, std::string> devices;
  for (const SourceGroup& row : rows)
    if (row.backup && row.backup->identity && row.backup->device) devices[*row.backup->identity] = *row.backup->device;

  std::map<std::string, uint64_t> families;
  for (SourceGroup& row : rows) {
    if (row.direct || row.kind == snapshot_kind) continue;
    const auto candidate = row.kind == apple_backups_kind ? folder_name_identity(row.path, separator) : std::nullopt;
    // A row gets an empty BackupInfo only when its folder name yields an identity; other rows
    // without facts stay without them.
    if (!row.backup && !candidate) continue;
    if (!row.backup) row.backup = BackupInfo{};
    BackupInfo& facts = *row.backup;
    // An identity read from the property lists wins over the folder name. `inferred` marks the
    // ones that rest on the name alone.
    if (!facts.identity && candidate) {
      facts.identity = candidate;
      facts.inferred = true;
    }
    if (!facts.identity) continue;
    // The size is taken before the insertion, so numbering starts at 1, and a known identity keeps
    // its number: identities A, B, A get families 1, 2, 1.
    const auto [it, added] = families.try_emplace(*facts.identity, families.size() + 1);
    facts.family = it->second;
    if (!facts.device)
      if (auto known = devices.find(*facts.identity); known != devices.end()) facts.device = known->second;
  }
}

}  // namespace sorvane::shortcuts

/*
 * Finds which of the chosen folders hold the same tree, by giving each one a digest and grouping
 * equal digests. A Signer walks one folder, hashes its files and collects relative paths in a
 * sorted listing, whose own digest becomes the signature. compare_chosen_folders signs the folders
 * one after another, reports progress after each and returns only groups of two or more. An
 * unreadable entry, a link, a changed file or a cancel ends the whole comparison with an error,
 * since a partial signature could match wrongly. The command at the end shows the picker and runs
 * this work through run_blocking.
 */
#include "folders/folder_compare.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "base/saturating.h"
#include "base/utf8.h"
#include "platform/paths.h"
#include "runtime/flags.h"
#include "runtime/pools.h"
#include "scan/tree_walker.h"

namespace sorvane::folders {
namespace {

using comparison::Digest;
using platform::Error;
using platform::ErrorKind;
using platform::Metadata;

constexpr std::string_view comparing_phase = "Comparing folders";
constexpr std::size_t read_block = 131'072;

Error fail(const char* text) { return Error{ErrorKind::other, text}; }

// Relative path (names joined by the platform separator, so a name holding `\` can never pass
// for a folder and a file below it) → empty for a sub-folder, the content digest for a file.
using Listing = std::map<std::string, std::optional<Digest>>;

// Walks one tree, one folder listing open at a time, and signs it.
class Signer {
 public:
  Signer(const std::atomic<bool>& cancel, platform::FileSystem& fs) : cancel_(cancel), fs_(fs), buffer_(read_block) {}

  // Call once per Signer: the listing and the totals are not cleared between calls.
  platform::Result<FolderSignature> sign(const std::string& root);

 private:
  // Relaxed order is enough, because the flag publishes no other data.
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  std::optional<Error> check_entry(const platform::Result<Metadata>& meta);
  std::optional<Error> add_entry(const std::string& path, std::string key, const Metadata& meta);
  platform::Result<Digest> hash_file(const std::string& path, uint64_t length);
  Digest listing_digest();

  // Borrowed, like the file system below; both must outlive the Signer.
  const std::atomic<bool>& cancel_;
  platform::FileSystem& fs_;
  comparison::ReadBuffer buffer_;
  // Shared by hash_file and listing_digest. Each resets it first, and the listing is hashed only
  // after the last file is done.
  comparison::Sha256 sha_;
  Listing listing_;
  FolderSignature signature_;
};

// The tests every walked entry passes first, the root included.
std::optional<Error> Signer::check_entry(const platform::Result<Metadata>& meta) {
  // Tested first, so a cancel is reported as such even when the entry also failed to read.
  if (cancelled()) return fail(comparison::cancelled_text);
  if (!meta) return fail(unreadable_folder_text);
  if (platform::is_link_or_placeholder(meta->attributes)) return fail(link_text);
  return std::nullopt;
}

std::optional<Error> Signer::add_entry(const std::string& path, std::string key, const Metadata& meta) {
  if (!is_valid_utf8(key)) return fail(unsupported_path_text);
  if (meta.is_directory()) {
    // Sub-folders enter the listing, so an empty one makes two trees differ, but they add nothing
    // to the file and byte totals.
    listing_.emplace(std::move(key), std::nullopt);
    return std::nullopt;
  }
  // The path includes the root, so it can be invalid although the key below the root is fine.
  if (!is_valid_utf8(path)) return fail(unsupported_path_text);
  ++signature_.files;
  signature_.bytes = saturating_add(signature_.bytes, meta.length);
  auto digest = hash_file(path, meta.length);
  if (!digest) return digest.error();
  listing_.emplace(std::move(key), *digest);
  return std::nullopt;
}

// Read once through the guarded opener; the identity must hold after the last read and when the
// file is opened again by path.
platform::Result<Digest> Signer::hash_file(const std::string& path, uint64_t length) {
  // Looks at the flag when called, so a step that fails after a cancel gives the cancelled text
  // instead of blaming the file.
  const auto failed = [&] { return fail(cancelled() ? comparison::cancelled_text : file_changed_text); };
  const scan::ScanItem item{path, length, length, false, scan::Category::other};
  if (cancelled()) return failed();
  auto opened = comparison::open_entry(item, fs_);
  if (!opened) return failed();
  opened->handle.advise_sequential();
  sha_.reset();
  // A file of 300,000 bytes is read as 131,072, 131,072 and 37,856. An empty file skips the loop
  // and gets the digest of no data.
  for (uint64_t remaining = length; remaining > 0;) {
    if (cancelled()) return failed();
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(remaining, read_block));
    if (!comparison::read_exactly(opened->handle, buffer_.data(), n)) return failed();
    sha_.update(buffer_.data(), n);
    remaining -= n;
  }
  // Catches a file that changed while it was read, which would give a digest of mixed contents.
  if (platform::handle_identity(opened->handle, length) != opened->identity) return failed();
  const Digest digest = sha_.finish();
  const platform::FileIdentity identity = opened->identity;
  // The identity is copied out first, because this closes the handle before the path is opened
  // again.
  opened.reset();
  auto again = comparison::open_entry(item, fs_);
  if (!again || again->identity != identity) return failed();
  return digest;
}

// key length (8 bytes, little-endian), key, value length (0 or 32), value; in key byte order.
Digest Signer::listing_digest() {
  sha_.reset();
  for (const auto& [key, value] : listing_) {
    unsigned char length[8];
    // A key of 300 bytes (0x12c) is written as 2c 01 and six zero bytes. The length in front keeps
    // one key's end from being taken for the next one's start.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(uint64_t(key.size()) >> (8 * i));
    sha_.update(length, sizeof length);
    sha_.update(key.data(), key.size());
    // Tells a folder (0) from a file (32), even an empty file, which still has a digest.
    const unsigned char value_length = value ? 32 : 0;
    sha_.update(&value_length, 1);
    if (value) sha_.update(value->data(), value->size());
  }
  return sha_.finish();
}

// The tree is walked like a scan (sub-folders opened relative to their parent and checked
// against the listing), so a folder swapped for a link mid-walk is never passed through.
platform::Result<FolderSignature> Signer::sign(const std::string& root) {
  // Cuts the root and its separator off each path: for "/a/b" the key starts at 5, so "/a/b/c.txt"
  // gives "c.txt". The root "/" already ends in a separator, so its keys start at 1.
  const std::size_t key_start = root.size() + (root.ends_with(platform::path_separator) ? 0 : 1);
  scan::TreeWalker walker(fs_, root, std::nullopt);
  while (walker.next()) {
    if (walker.is_error()) return fail(cancelled() ? comparison::cancelled_text : unreadable_folder_text);
    if (auto bad = check_entry(walker.metadata())) return *bad;
    const Metadata& meta = *walker.metadata();
    // The root is checked but not listed, so two folders with different names can still match.
    if (walker.depth() == 0) {
      if (!meta.is_directory()) return fail(unreadable_folder_text);
      continue;
    }
    // Another file system mounted inside the tree stands where Windows has a junction.
    if (walker.is_mount_point()) return fail(link_text);
    if (auto bad = add_entry(walker.path(), walker.path().substr(key_start), meta)) return *bad;
  }
  // The listing is sorted by key, so the order in which the walk met the entries does not affect
  // the digest.
  signature_.digest = listing_digest();
  return signature_;
}

std::vector<std::string> path_elements(const std::string& path) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(platform::path_separator, start);
    if (end == std::string::npos) end = path.size();
    // Empty pieces are dropped: "/a//b/" gives "a" and "b".
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Comparing element by element keeps a folder next to what lies below it: "a/b" sorts before "a
// b", though as plain text the space would come first.
bool path_elements_less(const std::string& a, const std::string& b) { return path_elements(a) < path_elements(b); }

Json to_json(const FolderMatch& match) {
  Json j = Json::object();
  j["paths"] = match.paths;
  j["files"] = match.files;
  j["bytes"] = match.bytes;
  return j;
}

platform::Result<FolderSignature> folder_signature(const std::string& root, const std::atomic<bool>& cancel,
                                                   platform::FileSystem& fs) {
  return Signer(cancel, fs).sign(root);
}

std::vector<FolderMatch> matching_folder_groups(const MatchMap& map) {
  std::vector<FolderMatch> out;
  for (const auto& [digest, match] : map)
    if (match.paths.size() > 1) out.push_back(match);
  return out;
}

platform::Result<Json> compare_chosen_folders(const std::vector<std::string>& chosen, const std::atomic<bool>& cancel,
                                              const comparison::ProgressSink& sink, platform::FileSystem& fs) {
  // Sorts the folders and drops repeats after canonicalizing, so one folder chosen twice, or
  // reached by two spellings, counts once.
  std::set<std::string, decltype(&path_elements_less)> folders(&path_elements_less);
  for (const auto& path : chosen) {
    auto canonical = platform::canonicalize(path);
    if (!canonical) return fail(folder_unavailable_text);
    folders.insert(std::move(*canonical));
  }
  // Counted after repeats are gone. It also keeps the percentage below from dividing by zero.
  if (folders.size() < 2) return fail(too_few_folders_text);

  const uint64_t k = folders.size();
  comparison::ComparisonProgress progress{comparing_phase, 0, k, 0, 0, 0, 0.0};
  sink(progress);
  MatchMap matches;
  for (const auto& folder : folders) {
    auto signature = folder_signature(folder, cancel, fs);
    if (!signature) return signature.error();
    // Counts folders here, not the files inside them: the first of four done gives 25 percent.
    ++progress.files;
    progress.bytes = saturating_add(progress.bytes, signature->bytes);
    progress.percent = double(progress.files) * 100.0 / double(k);
    sink(progress);
    // The first folder with a digest supplies the group's totals; later ones with the same digest
    // only add their path.
    auto [it, fresh] = matches.try_emplace(signature->digest, FolderMatch{{}, signature->files, signature->bytes});
    // The root's own path need not be valid UTF-8, but the JSON text must be.
    it->second.paths.push_back(lossy_utf8(folder));
  }
  Json out = Json::array();
  for (const auto& match : matching_folder_groups(matches)) out.push_back(to_json(match));
  return out;
}

Work decode_compare_folders(const ArgReader&) {
  return [](CommandContext& context) {
    auto picked = context.dialogs.pick_folders(picker_title);
    const std::atomic<bool>& cancel = context.flags.cancel_requested;
    // A closed picker is not an error: the command succeeds without a result.
    if (!picked) return Answer::ok();
    auto r =
        run_blocking([&] { return compare_chosen_folders(*picked, cancel, comparison::emit_comparison_progress); });
    // Two layers can fail: the blocking run itself, then the comparison inside it.
    if (!r) return Answer::fail(r.error().text);
    if (!*r) return Answer::fail(r->error().text);
    return Answer::ok(std::move(r->value()));
  };
}

CommandRows commands() {
  using enum Run;
  return {
      {"compare_folders", long_op, decode_compare_folders},
  };
}

}  // namespace sorvane::folders

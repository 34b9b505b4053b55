#include "scanning/storage_report.h"

#include <algorithm>
#include <cstring>

#include "base/json.h"
#include "base/saturating.h"
#include "platform/console.h"
#include "scan/walk.h"

namespace sorvane::scan {
namespace {

constexpr int fatal_exit_code = 101;

int fatal(std::string_view message) {
  platform::write_standard_error(std::string(message) + "\n");
  return fatal_exit_code;
}

// The progress of the walk: the item count so far, one line each time, unbuffered.
class StandardErrorProgress final : public WalkProgress {
 public:
  void progress(uint64_t files, uint64_t) override { platform::write_standard_error(std::to_string(files) + "\n"); }
};

// Standard output through a fixed buffer: a write that does not fit sends the buffer first,
// and text at least as large as the buffer goes out directly. Only writes made while the
// report is produced can fail it; the caller ignores the result of the final flush.
class BufferedOutput {
 public:
  platform::Result<void> write(std::string_view text) {
    if (used_ + text.size() > sizeof buffer_) {
      if (auto sent = flush(); !sent) return sent;
    }
    if (text.size() >= sizeof buffer_) return platform::write_standard_output(text);
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
    return {};
  }

  platform::Result<void> flush() {
    const std::string_view pending(buffer_, used_);
    used_ = 0;
    return platform::write_standard_output(pending);
  }

 private:
  char buffer_[report_buffer_size];
  std::size_t used_ = 0;
};

platform::Result<void> write_folder_lines(const FolderTotals& totals, BufferedOutput& out) {
  std::string line;
  for (const auto& [folder, sums] : totals) {
    for (std::size_t c = 0; c < sums.bytes.size(); ++c) {
      if ((sums.present & (1u << c)) == 0) continue;
      line.clear();
      append_folder_line(line, folder, static_cast<Category>(c), sums.bytes[c]);
      line.push_back('\n');
      if (auto r = out.write(line); !r) return r;
    }
  }
  return {};
}

}  // namespace

void ReportTotals::take(const WalkedItem& item) {
  const std::string_view path = item.path;
  const auto cut = path.rfind(separator_);
  const std::string_view folder = cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
  FolderCategoryBytes& sums = folder_sums(folder, item.depth);
  const auto c = static_cast<std::size_t>(item.cat);
  sums.bytes[c] = saturating_add(sums.bytes[c], item.size);
  sums.present |= static_cast<uint16_t>(1u << c);
  keep_if_large(item);
  if (is_backup_marker_name(item.name)) note_backup_marker(backup_markers_, path, item.cat, separator_);
}

// The walk goes down into each sub-folder as it meets it and then back up, so a folder's files
// come in runs broken by the entries below it; the folder last met at each depth is where the
// walk's return finds its sums, and the map is asked once per run only when it is not. In a
// walk that is once per folder, always for a folder not seen yet: it is added in one lookup.
FolderCategoryBytes& ReportTotals::folder_sums(std::string_view folder, std::size_t depth) {
  if (depth >= at_depth_.size()) at_depth_.resize(depth + 1, {std::string_view{}, nullptr});
  auto& [key, sums] = at_depth_[depth];
  if (sums != nullptr && key == folder) return *sums;
  const auto found = totals_.try_emplace(std::string(folder)).first;
  key = found->first;
  sums = &found->second;
  return *sums;
}

// Only the largest items are printed, so they are picked out as they come: a heap of the
// largest seen so far, smallest on top, its top replaced when a larger item comes (its path's
// storage reused).
void ReportTotals::keep_if_large(const WalkedItem& item) {
  if (largest_.size() < report_largest_count) {
    largest_.push_back(ScanItem{std::string(item.path), item.size, item.size, false, item.cat});
    std::push_heap(largest_.begin(), largest_.end(), larger_item);
  } else if (item.size > largest_.front().size) {
    std::pop_heap(largest_.begin(), largest_.end(), larger_item);
    ScanItem& slot = largest_.back();
    slot.path.assign(item.path);
    slot.size = slot.logical = item.size;
    slot.cat = item.cat;
    std::push_heap(largest_.begin(), largest_.end(), larger_item);
  }
}

void ReportTotals::finish() {
  std::sort_heap(largest_.begin(), largest_.end(), larger_item);
  if (backup_markers_.empty()) return;
  const std::vector<std::string> backups = backup_folder_set(backup_markers_, separator_);
  if (backups.empty()) return;
  relabel_inside(largest_, backups);
  // A folder's files lie in a backup when the folder is the backup folder or lies below it.
  constexpr auto ios = static_cast<std::size_t>(Category::ios_backups);
  std::string folder;
  for (auto& [key, sums] : totals_) {
    folder.assign(key).push_back(separator_);
    const bool inside = std::any_of(backups.begin(), backups.end(),
                                    [&](const std::string& backup) { return folder.starts_with(backup); });
    if (!inside) continue;
    uint64_t all = 0;
    for (const uint64_t bytes : sums.bytes) all = saturating_add(all, bytes);
    sums = FolderCategoryBytes{};
    sums.bytes[ios] = all;
    sums.present = static_cast<uint16_t>(1u << ios);
  }
}

// Written directly, like the folder lines: a JSON value of the largest items would cost more
// than the rest of the report's output.
std::string report_object_text(const WalkOutcome& outcome, uint64_t count, std::string_view root,
                               std::span<const ScanItem> largest) {
  std::string out = R"({"count":)";
  out += std::to_string(count);
  out += R"(,"denied":[)";
  for (std::size_t i = 0; i < outcome.denied.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, outcome.denied[i]);
  }
  out += R"(],"errors":)";
  out += std::to_string(outcome.errors);
  out += R"(,"largest":[)";
  for (std::size_t i = 0; i < largest.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_map_json_text(out, largest[i]);
  }
  out += R"(],"root":)";
  append_json_string(out, root);
  out += R"(,"skipped":)";
  out += std::to_string(outcome.skipped);
  out.push_back('}');
  return out;
}

// Written directly, a report of many folders saves building a JSON value per line.
void append_folder_line(std::string& out, std::string_view folder, Category cat, uint64_t bytes) {
  out.push_back('[');
  append_json_string(out, folder);
  out.push_back(',');
  append_json_string(out, label(cat));
  out.push_back(',');
  out += std::to_string(bytes);
  out.push_back(']');
}

std::string folder_line_text(std::string_view folder, Category cat, uint64_t bytes) {
  std::string line;
  append_folder_line(line, folder, cat, bytes);
  return line;
}

int storage_report_main(const char* folder) {
  if (folder == nullptr) return fatal("scan root");
  platform::ignore_broken_pipe();
  StandardErrorProgress progress;
  const std::string root(folder);
  ReportTotals report;
  auto walked = walk_storage_into(root, std::nullopt, progress, report);
  if (!walked) return fatal("scan: " + walked.error().text);
  report.finish();
  BufferedOutput out;
  auto written = out.write(report_object_text(walked->outcome, walked->files, root, report.largest()) + "\n");
  if (written) written = write_folder_lines(report.totals(), out);
  if (!written) return fatal("write report: " + written.error().text);
  (void)out.flush();
  return 0;
}

}  // namespace sorvane::scan

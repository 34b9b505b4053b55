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

// Only the largest items are printed, so they are picked out rather than the whole list sorted:
// a heap of the largest seen so far, smallest on top, replaced when a larger item comes. Equal
// sizes have no defined order either way. The items themselves stay where they are: the folder
// totals view their paths, and moving a short path moves its characters.
std::vector<const ScanItem*> largest_first(const std::vector<ScanItem>& items) {
  const auto larger = [](const ScanItem* a, const ScanItem* b) { return a->size > b->size; };
  std::vector<const ScanItem*> heap;
  heap.reserve(std::min(items.size(), report_largest_count));
  for (const ScanItem& item : items) {
    if (heap.size() < report_largest_count) {
      heap.push_back(&item);
      std::push_heap(heap.begin(), heap.end(), larger);
    } else if (item.size > heap.front()->size) {
      std::pop_heap(heap.begin(), heap.end(), larger);
      heap.back() = &item;
      std::push_heap(heap.begin(), heap.end(), larger);
    }
  }
  std::sort_heap(heap.begin(), heap.end(), larger);
  return heap;
}

// The process ends right after the report. Freeing half a million paths one by one would cost
// a noticeable share of the walk, so the list stays reachable until the OS takes it back.
void keep_until_exit(WalkOutcome outcome) {
  static WalkOutcome* kept = nullptr;
  delete kept;
  kept = new WalkOutcome(std::move(outcome));
}

}  // namespace

FolderTotals folder_totals(const std::vector<ScanItem>& items, char separator) {
  FolderTotals totals;
  std::string_view last_folder;
  FolderCategoryBytes* last = nullptr;
  for (const ScanItem& item : items) {
    const std::string_view path = item.path;
    const auto cut = path.rfind(separator);
    const std::string_view folder = cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
    if (last == nullptr || folder != last_folder) {
      last = &totals[folder];
      last_folder = folder;
    }
    const auto c = static_cast<std::size_t>(item.cat);
    last->bytes[c] = saturating_add(last->bytes[c], item.size);
    last->present |= static_cast<uint16_t>(1u << c);
  }
  return totals;
}

std::string report_object_text(const WalkOutcome& outcome, std::string_view root,
                               std::span<const ScanItem* const> largest_items) {
  MapJson largest = MapJson::array();
  for (const ScanItem* item : largest_items) largest.push_back(to_map_json(*item));
  const MapJson report{{"count", outcome.items.size()},
                       {"denied", outcome.denied},
                       {"errors", outcome.errors},
                       {"largest", std::move(largest)},
                       {"root", root},
                       {"skipped", outcome.skipped}};
  return report.dump(-1, ' ', false, MapJson::error_handler_t::replace);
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
  auto outcome = walk_storage_in_listing_order(root, std::nullopt, progress);
  if (!outcome) return fatal("scan: " + outcome.error().text);
  // Folder totals in walk order, where the files of one folder come in runs.
  const FolderTotals totals = folder_totals(outcome->items);
  const std::vector<const ScanItem*> largest = largest_first(outcome->items);
  BufferedOutput out;
  auto written = out.write(report_object_text(outcome.value(), root, largest) + "\n");
  if (written) written = write_folder_lines(totals, out);
  if (!written) return fatal("write report: " + written.error().text);
  (void)out.flush();
  keep_until_exit(std::move(outcome.value()));
  return 0;
}

}  // namespace sorvane::scan

#pragma once
// The scan history: history.sqlite in the local data folder, one row per finished scan with its
// category totals, listed newest first beside the previous scan of the same location.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/sqlite.h"

namespace sorvane::history {

inline constexpr std::string_view database_name = "history.sqlite";

// Opens folder/history.sqlite for reading and writing (created, with its folder, when missing;
// private to the user), with a 3-second busy time-out and the schema in place. The caller owns
// the connection and uses it on one thread.
platform::Result<sqlite::Connection> open_history_db(const std::string& folder);

// Records one scan and its breakdown in one transaction: both rows or neither.
platform::Result<void> record_scan_history(const std::string& folder, std::string_view root, int64_t bytes,
                                           uint64_t files, uint64_t errors, std::string_view categories);

struct HistoryTotals {
  int64_t stamp = 0;
  int64_t bytes = 0;
  int64_t files = 0;
  std::optional<int64_t> errors;                              // null without a breakdown
  std::optional<std::map<std::string, uint64_t>> categories;  // null without one, or unreadable
  friend bool operator==(const HistoryTotals&, const HistoryTotals&) = default;
};

struct HistoryEntry {
  int64_t id = 0;
  std::string root;
  HistoryTotals current;
  std::optional<HistoryTotals> previous;  // the latest earlier scan of the same root
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// {stamp, bytes, files, errors, categories} and {id, root, current, previous}, in that order.
Json to_json(const HistoryTotals& totals);
Json to_json(const HistoryEntry& entry);

// The 100 most recent scans, newest first. Fails with the database layer's error text, or the
// conversion error of the first row that does not map.
platform::Result<std::vector<HistoryEntry>> load_history(const std::string& folder);

// One row of the history query (12 columns) as an entry, or a conversion error.
platform::Result<HistoryEntry> history_row(const sqlite::Statement& row);

// Category totals text as stored: a JSON object of label to unsigned number, else nullopt.
std::optional<std::map<std::string, uint64_t>> parse_category_totals(std::string_view text);

}  // namespace sorvane::history

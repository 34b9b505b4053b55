// docs/commands.md lists every row of the command table, in the table's order, with how it runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"

namespace sorvane {
namespace {

// Has no default case, so a compiler can warn when a new Run value is not handled here.
std::string run_text(Run run) {
  switch (run) {
    case Run::at_once:
      return "at once";
    case Run::task:
      return "task";
    case Run::long_op:
      return "long operation";
  }
  return "?";
}

// Builds each row exactly as the document must write it, since the two are compared character by
// character.
std::vector<std::string> table_rows() {
  app::AppState state;
  std::vector<std::string> rows;
  for (const CommandSpec& row : app::command_table(state))
    rows.push_back("| `" + std::string(row.name) + "` | " + run_text(row.run) + " |");
  return rows;
}

// Takes only lines that open with a bar and a backtick, which leaves out the table's heading and
// ruler. A missing file fails the check and gives an empty list.
std::vector<std::string> documented_rows() {
  std::ifstream doc(SORVANE_SOURCE_DIR "/docs/commands.md");
  EXPECT_TRUE(doc) << "docs/commands.md is missing";
  std::vector<std::string> rows;
  for (std::string line; std::getline(doc, line);)
    if (line.starts_with("| `")) rows.push_back(line);
  return rows;
}

// One string with a row per line lets the test framework show a line-by-line difference.
std::string joined(const std::vector<std::string>& rows) {
  std::ostringstream out;
  for (const auto& row : rows) out << row << "\n";
  return out.str();
}

TEST(CommandTableDoc, ListsEveryRowInOrderWithHowItRuns) {
  const auto rows = table_rows();
  EXPECT_EQ(joined(documented_rows()), joined(rows)) << "the table's rows for docs/commands.md:\n" << joined(rows);
}

TEST(CommandTableDoc, NamesAreUnique) {
  app::AppState state;
  const auto table = app::command_table(state);
  // Starting j after i compares each pair once and never a row with itself.
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].name, table[j].name);
}

}  // namespace
}  // namespace sorvane

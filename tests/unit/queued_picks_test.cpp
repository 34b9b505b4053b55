/*
 * Drives a file-backed picker through four calls, whose order decides which queued line answers
 * each, then checks the titles it leaves in a second file.
 */
#include "shell/queued_picks.h"

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace sorvane::shell {
namespace {

TEST(QueuedPickFile, AnswersInOrderAndRecordsTitles) {
  testing::TempTree tree;
  const std::string queue = tree.file("picks", "\"/a\"\n[\"/b\",\"/c\"]\n\nnull\n");
  QueuedPickFile picks(queue);
  EXPECT_EQ(picks.pick_folder("Choose a folder"), "/a");
  EXPECT_EQ(picks.pick_folders("Choose folders"), (std::vector<std::string>{"/b", "/c"}));
  EXPECT_EQ(picks.save_file({.title = "Save contact", .default_name = "", .filter_name = "", .extensions = {}}),
            std::nullopt);
  EXPECT_EQ(picks.pick_folder("Once more"), std::nullopt);  // nothing queued: cancelled
  // A call records its title even when it yields nullopt, so four lines are expected.
  EXPECT_EQ(testing::read_text(queue + ".titles"), "Choose a folder\nChoose folders\nSave contact\nOnce more\n");
}

}  // namespace
}  // namespace sorvane::shell

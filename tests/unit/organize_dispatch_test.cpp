// The organize commands through the application's command table: the preview is kept in the
// application state, outlives a new item list, and organize_folder waits its turn behind any
// other long operation.
#include <gtest/gtest.h>

#include "runtime/flags.h"
#include "support/scan_items.h"
#include "support/temp_tree.h"
#include "support/test_app.h"

namespace sorvane {
namespace {

TEST(OrganizeDispatch, ThePreviewLivesInTheApplicationStateAndOutlivesANewItemList) {
  testing::TestApp app;
  testing::TempTree tree;
  tree.sized_file("src/a.txt", 10);
  tree.sized_file("src/b.txt", 20);
  // The scripted answer has to be queued before the command runs, because the command asks for its
  // folder through the dialog.
  app.dialogs.push(tree.path("src"));
  const Answer preview = app.call("organize_folder", Json::object());
  ASSERT_TRUE(preview.is_ok()) << preview.error();
  const uint64_t id = preview.value()["session"];
  EXPECT_EQ(preview.value()["items"].size(), 2u);
  {
    // Held in a block of its own, so the lock on the preview is free again before the next command
    // needs it.
    auto held = app.state.organize.lock();
    ASSERT_TRUE(held->has_value());
    EXPECT_EQ((*held)->id, id);
    EXPECT_EQ((*held)->items.size(), 2u);
  }

  // Replaces the scan's item list; the organize session is separate state, so its id must still be
  // accepted below.
  app.state.scan.replace_items({testing::file_item(tree.path("src/a.txt"), 10)});
  const Answer states = app.call("organize_folders", {{"session", id}, {"external", nullptr}, {"folders", {"New"}}});
  ASSERT_TRUE(states.is_ok()) << states.error();
  EXPECT_EQ(states.value(), (Json{{"New", "new"}}));
}

TEST(OrganizeDispatch, AChosenFolderWaitsForTheRunningOperation) {
  testing::TestApp app;
  testing::TempTree tree;
  tree.sized_file("src/a.txt", 10);
  auto running = OperationGuard::try_take(app.state.flags);
  ASSERT_TRUE(running);
  const Answer refused = app.call("organize_folder", Json::object());
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), "Scan already running");
  // The refusal comes before the dialog opens: the user is not asked for a folder that could not
  // be listed, and no preview is stored.
  EXPECT_TRUE(app.dialogs.titles_shown().empty());
  EXPECT_FALSE(app.state.organize.lock()->has_value());

  // Gives the flag back, after which the same command goes through.
  running.reset();
  app.dialogs.push(tree.path("src"));
  EXPECT_TRUE(app.call("organize_folder", Json::object()).is_ok());
  EXPECT_TRUE(app.state.organize.lock()->has_value());
}

}  // namespace
}  // namespace sorvane

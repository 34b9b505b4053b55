// The duplicate commands through the dispatcher over a current scan set in place (its item list
// filled directly): argument decoding, the operation flag, the events and the answers' JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "runtime/dispatch.h"
#include "runtime/events.h"
#include "runtime/flags.h"
#include "scan/current_scan.h"
#include "support/scan_items.h"
#include "support/temp_tree.h"
#include "support/test_app.h"

namespace sorvane {
namespace {

using scan::ScanItem;

// The one application of this test program, as the process owns one.
testing::TestApp& test_app() {
  // Built on the first call and kept until the program ends, so its state carries over from one
  // test to the next.
  static testing::TestApp instance;
  return instance;
}

Answer call(const std::string& name, Json args) { return test_app().call(name, std::move(args)); }
app::AppState& state() { return test_app().state; }

class Collector final : public EventSink {
 public:
  void deliver(std::string_view name, const Json& payload) override {
    // The lock lets deliver and take run on different threads without tearing the list.
    std::lock_guard lock(mutex_);
    if (name == "comparison-progress") events_.push_back(payload);
  }
  std::vector<Json> take() {
    std::lock_guard lock(mutex_);
    // The exchange leaves an empty list behind, so a take returns just the events since the one
    // before it.
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Json> events_;
};

class DuplicatesDispatch : public ::testing::Test {
 protected:
  // The four files are all 9 bytes long, so size alone cannot tell other.txt from the three
  // copies. The copies are listed as b, a, c to show that the answer does its own ordering.
  void SetUp() override {
    set_event_sink(&events);
    std::vector<ScanItem> items;
    for (const char* name : {"b.txt", "a.txt", "c.txt"}) {
      const auto path = tree.file(name, "identical");
      items.push_back(testing::file_item(path, 9));
    }
    items.push_back(testing::file_item(tree.file("other.txt", "different"), 9));
    state().scan.replace_items(std::move(items));
  }
  // The application outlives the fixture, so its items are cleared and the sink is detached before
  // the tree and the collector are destroyed.
  void TearDown() override {
    state().scan.replace_items({});
    set_event_sink(nullptr);
  }
  testing::TempTree tree;
  Collector events;
};

TEST_F(DuplicatesDispatch, SearchPageAndRecheckAnswerTheirRecords) {
  EXPECT_EQ(call("duplicates", Json::object()).error(),
            "invalid args `scope` for command `duplicates`: command duplicates missing required key scope");
  const Answer first = call("duplicates", {{"scope", "All files"}});
  ASSERT_TRUE(first.is_ok()) << first.error();
  const uint64_t id = first.value()["session"];
  const Json group = first.value()["groups"][0];
  EXPECT_EQ(group["number"], 1);
  EXPECT_EQ(group["count"], 3);
  // The files come back in path order although the scan listed b.txt first, so a.txt is at index 0
  // and c.txt at index 2.
  EXPECT_EQ(group["files"][0],
            (Json{{"path", tree.path("a.txt")}, {"size", 9}, {"summary", false}, {"cat", "Documents"}}));
  EXPECT_EQ(group["files"][2]["path"], tree.path("c.txt"));
  const auto searched = events.take();
  // The fatal size check also protects front and back, which must not be called on an empty
  // vector.
  ASSERT_GE(searched.size(), 3u);
  EXPECT_EQ(searched.front()["phase"], "Hashing same-size files");
  EXPECT_EQ(searched.back()["percent"], 100.0);

  // Page 0 of the session repeats the search's own answer in full, so both share one record shape.
  EXPECT_EQ(call("duplicate_page", {{"session", id}, {"page", 0}}).value(), first.value());
  EXPECT_EQ(call("duplicate_page", {{"session", id}, {"page", "0"}}).error(),
            R"(invalid args `page` for command `duplicate_page`: invalid type: string "0", expected u64)");

  const Answer rechecked = call("recheck_duplicate_group", {{"session", id}, {"number", 1}});
  ASSERT_TRUE(rechecked.is_ok()) << rechecked.error();
  EXPECT_EQ(rechecked.value(), nullptr);
  // The earlier take emptied the collector, so the last event here comes from the recheck and not
  // from the search.
  EXPECT_EQ(events.take().back()["phase"], "Confirming file identities");
  EXPECT_EQ(call("recheck_duplicate_group", {{"session", id}, {"number", 2}}).error(), "Unknown comparison group.");

  // The new text is again 9 bytes long, so a comparison of lengths would not notice the change.
  tree.file("c.txt", "changed!!");
  EXPECT_EQ(call("recheck_duplicate_group", {{"session", id}, {"number", 1}}).error(),
            "A copy changed or became unavailable. Compare files again before choosing keepers.");
  // A failed recheck does not discard the session: its page can still be read and still counts one
  // group.
  EXPECT_EQ(call("duplicate_page", {{"session", id}, {"page", 0}}).value()["total"], 1);
}

TEST_F(DuplicatesDispatch, LongOperationsWaitForTheFlagButPagesDoNot) {
  const uint64_t id = call("duplicates", {{"scope", "Documents"}}).value()["session"];
  // Holding the guard stands in for a running operation. The calls below are refused until
  // held.reset() gives the flag back.
  auto held = OperationGuard::try_take(state().flags);
  ASSERT_TRUE(held);
  EXPECT_EQ(call("duplicates", {{"scope", "All files"}}).error(), "Scan already running");
  EXPECT_EQ(call("recheck_duplicate_group", {{"session", id}, {"number", 1}}).error(), "Scan already running");
  // No picker answer is queued in this test, so the refusal has to come before the dialog is
  // needed.
  EXPECT_EQ(call("compare_folders", Json::object()).error(), "Scan already running");
  EXPECT_TRUE(call("duplicate_page", {{"session", id}, {"page", 0}}).is_ok());
  held.reset();
  EXPECT_TRUE(call("duplicates", {{"scope", "All files"}}).is_ok());
  // The successful search has released the flag by the time its answer is back.
  EXPECT_FALSE(state().flags.operation_running.load());
}

TEST_F(DuplicatesDispatch, CompareFoldersShowsThePickerAndAnswersNullWhenItIsCancelled) {
  // An empty alternative queued as the picker's answer plays the user cancelling it.
  test_app().dialogs.push(std::monostate{});
  EXPECT_EQ(call("compare_folders", Json::object()).value(), nullptr);
  EXPECT_FALSE(state().flags.operation_running.load());
  tree.file("one/x", "x");
  tree.file("two/x", "x");
  // The folders are picked as two, one but answered as one, two. Files and bytes are those of a
  // single copy, 1 and 1, not the sum over both.
  test_app().dialogs.push(std::vector<std::string>{tree.path("two"), tree.path("one")});
  const Answer matched = call("compare_folders", Json::object());
  ASSERT_TRUE(matched.is_ok()) << matched.error();
  EXPECT_EQ(matched.value(),
            (Json::array({Json{{"paths", {tree.path("one"), tree.path("two")}}, {"files", 1}, {"bytes", 1}}})));
  EXPECT_EQ(test_app().dialogs.titles_shown().back(), "Choose two or more folders to compare");
}

}  // namespace
}  // namespace sorvane

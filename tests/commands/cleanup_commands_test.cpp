// The cleanup commands end to end through sorvane-invoke, on fixture trees of sparse files that
// pass the size thresholds without taking the space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "history/history.h"
#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

namespace fs = std::filesystem;

// Used both as the file length and in the expected answers. A sparse file has almost no blocks, so
// a reported size of 200,000,000 shows that the commands count a file's length and not the space
// it takes on disk.
constexpr uint64_t big = 200'000'000;
// Expected for track and refresh in two situations: when there is no scan yet, and when the folder
// at the path is not the one that was watched.
constexpr const char* verify_text = "Could not verify this location. Check access and reconnect the drive.";
// One sentence in two roles: the warning of a plan that still lists its items, and the error of
// cleanup_history, which has nothing to show without its database.
constexpr const char* history_text = "Could not update local cleanup history.";

// Creates the parent folders and stretches an empty file with ftruncate, which leaves a hole
// instead of written data. An existing file is emptied first. The checks are EXPECT because
// gtest's ASSERT cannot be used in a function that returns a value.
std::string sparse(const TempTree& tree, const std::string& relative, uint64_t size) {
  const std::string path = tree.path(relative);
  fs::create_directories(fs::path(path).parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
  return path;
}

// The harness keeps its history database here, below its home. Tests use the folder to prepare
// that database before a session or to look into it during one.
std::string data_folder(const TempTree& home) { return home.path(".local/share/com.keldrith.sorvaneai"); }

// A harness with a scanned fixture tree; answers are awaited request by request.
class CleanupSession {
 public:
  explicit CleanupSession(const TempTree& home) : h_(home.root()) {}

  // The counter is raised before sending, so the first request has id 1. Tests that compare a
  // whole answer line depend on this: after a scan (1) and a plan (2) the next call is 3.
  HJson call(const std::string& cmd, const HJson& args = HJson::object()) {
    h_.request(++id_, cmd, args);
    return h_.answer(id_);
  }
  // Supplies the pick before the request that opens the picker. The pick is not a request and uses
  // up no id.
  HJson scan(const std::string& root) {
    h_.send(HJson{{"picks", {root}}});
    return call("scan", {{"quick", false}, {"disk", false}, {"remember", false}, {"refresh", false}});
  }
  // With refresh set, the scan runs again on the current folder, so no pick is sent.
  HJson rescan() { return call("scan", {{"quick", false}, {"disk", false}, {"remember", false}, {"refresh", true}}); }
  HJson plan(const HJson& excluded = HJson::array()) { return call("cleanup_candidates", {{"excluded", excluded}}); }
  HarnessClient& harness() { return h_; }

 private:
  HarnessClient h_;
  int id_ = 0;
};

// Returns a pointer into the given plan, or null when the path is not listed. Keep the plan in a
// variable if the item is read later; a temporary plan will do only for a null check within the
// same expression.
const HJson* find_item(const HJson& plan, const std::string& path) {
  for (const HJson& item : plan["ok"]["items"])
    if (item["path"] == path) return &item;
  return nullptr;
}

// Reads the database over a connection of its own while the harness is still running. count(*)
// gives one row even when nothing matches, so step() must report a row and an unwatched path
// yields 0.
int64_t watch_rows(const TempTree& home, const std::string& path) {
  auto db = history::open_history_db(data_folder(home));
  EXPECT_TRUE(db);
  auto s = sqlite::Statement::prepare(*db, "SELECT count(*) FROM cleanup_watch WHERE path=?");
  EXPECT_TRUE(s && s->bind(1, std::string_view(path)) && s->step().value());
  return s->column_int64(0);
}

// Home and scanned tree are separate folders, so the database and other files the harness writes
// do not show up in the scan. root() resolves symbolic links, so that paths built from it match
// the ones in the answers.
class CleanupCommands : public ::testing::Test {
 protected:
  std::string root() const { return fs::canonical(tree.root()).string(); }
  std::string build_folder() const { return root() + "/app/target/debug"; }

  TempTree home;
  TempTree tree;
};

// Two watched folders end in different ways: app loses the folder itself, tool only the file in
// it. One rescan must record both, stop watching the first and go on watching the second.
TEST_F(CleanupCommands, ARescanRecordsWatchedBuildFoldersDeletedOrEmptiedUnderTheirProjects) {
  sparse(tree, "app/target/debug/app", big);
  sparse(tree, "app/target/debug/deps/lib.rlib", 50'000'000);
  const std::string tool = sparse(tree, "tool/target/debug/tool", big);
  const std::string tool_build = root() + "/tool/target/debug";
  CleanupSession s(home);
  ASSERT_TRUE(s.scan(tree.root()).contains("ok"));
  const HJson plan = s.plan();
  ASSERT_TRUE(plan.contains("ok")) << plan.dump();
  // Points into plan, which is why plan is a named variable that lives on through the checks
  // below.
  const HJson* build = find_item(plan, build_folder());
  ASSERT_NE(build, nullptr) << plan.dump();
  EXPECT_EQ((*build)["kind"], "Rust debug builds");
  // Both files count, the one in the deps subfolder too: 200,000,000 + 50,000,000 = 250,000,000.
  EXPECT_EQ((*build)["size"], big + 50'000'000);
  EXPECT_TRUE((*build)["modified"].is_number());
  // Compares the whole line; the id is 3 because the scan and the plan came before.
  EXPECT_EQ(s.call("track_suggestion", {{"path", build_folder()}}), (HJson{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(s.call("track_suggestion", {{"path", build_folder()}})["ok"], nullptr);
  EXPECT_EQ(s.call("track_suggestion", {{"path", tool_build}})["ok"], nullptr);
  // The folder was tracked twice, yet one row exists: tracking again does not add a second watch.
  EXPECT_EQ(watch_rows(home, build_folder()), 1);

  fs::remove_all(tree.path("app/target/debug"));
  // Leaves tool/target/debug in place but empty, unlike the app folder removed above.
  fs::remove(tool);
  const HJson rescanned = s.rescan();
  ASSERT_TRUE(rescanned.contains("ok")) << rescanned.dump();
  EXPECT_EQ(rescanned["ok"]["history_failed"], false);
  const HJson history = s.call("cleanup_history");
  ASSERT_TRUE(history.contains("ok")) << history.dump();
  ASSERT_EQ(history["ok"].size(), 2u) << history.dump();
  HJson events = history["ok"];
  // The two events come from the same sweep and the test does not rely on their order, so app is
  // moved to the front.
  if (events[0]["name"] != "app") std::swap(events[0], events[1]);
  EXPECT_EQ(events[0]["action"], "No longer present");
  EXPECT_EQ(events[0]["name"], "app");
  EXPECT_EQ(events[0]["kind"], "Rust debug builds");
  EXPECT_EQ(events[0]["before"], big + 50'000'000);
  EXPECT_EQ(events[0]["after"], 0);
  // Saved is before minus after; for a folder that is gone, after is 0 and the full 250,000,000
  // counts.
  EXPECT_EQ(events[0]["saved"], big + 50'000'000);
  EXPECT_TRUE(events[0]["stamp"].is_number_integer());
  // The time cannot be predicted, so the event's own stamp is put into the expected object. The
  // other fields are compared exactly, and an additional key would fail too.
  EXPECT_EQ(events[1], (HJson{{"action", "Size reduced"},
                              {"after", 0},
                              {"before", big},
                              {"kind", "Rust debug builds"},
                              {"name", "tool"},
                              {"saved", big},
                              {"stamp", events[1]["stamp"]}}));
  // A folder that is gone loses its watch, while the emptied one keeps it and can be measured
  // again.
  EXPECT_EQ(watch_rows(home, build_folder()), 0);
  EXPECT_EQ(watch_rows(home, tool_build), 1);
  // The new scan emptied the last suggestions.
  EXPECT_EQ(s.call("track_suggestion", {{"path", tool_build}})["err"], "Refresh suggestions first.");
  // A second scan finds nothing more to record.
  ASSERT_TRUE(s.rescan().contains("ok"));
  // The tool folder is still watched, but it was already recorded as empty, so the same state must
  // not be counted a second time.
  EXPECT_EQ(s.call("cleanup_history")["ok"].size(), 2u);
}

TEST_F(CleanupCommands, AnEmptiedFolderIsRecordedAsReducedAndStaysWatched) {
  const std::string file = sparse(tree, "app/target/debug/app", big);
  CleanupSession s(home);
  ASSERT_TRUE(s.scan(tree.root()).contains("ok"));
  ASSERT_NE(find_item(s.plan(), build_folder()), nullptr);
  ASSERT_EQ(s.call("track_suggestion", {{"path", build_folder()}})["ok"], nullptr);
  fs::remove(file);
  // The item is null because an empty folder is no longer worth suggesting, while saved still
  // reports the 200,000,000 bytes that went away.
  const HJson refreshed = s.call("refresh_suggestion", {{"path", build_folder()}});
  EXPECT_EQ(refreshed["ok"], (HJson{{"item", nullptr}, {"saved", big}})) << refreshed.dump();
  const HJson history = s.call("cleanup_history");
  ASSERT_EQ(history["ok"].size(), 1u) << history.dump();
  EXPECT_EQ(history["ok"][0]["action"], "Size reduced");
  EXPECT_EQ(history["ok"][0]["after"], 0);
  EXPECT_EQ(watch_rows(home, build_folder()), 1);
  // Gone from the last suggestions until a new plan lists it again.
  EXPECT_EQ(s.call("refresh_suggestion", {{"path", build_folder()}})["err"], "Refresh suggestions first.");
}

TEST_F(CleanupCommands, AWatchedFolderWhoseParentWasReplacedIsRefused) {
  sparse(tree, "app/target/debug/app", big);
  CleanupSession s(home);
  ASSERT_TRUE(s.scan(tree.root()).contains("ok"));
  ASSERT_NE(find_item(s.plan(), build_folder()), nullptr);
  ASSERT_EQ(s.call("track_suggestion", {{"path", build_folder()}})["ok"], nullptr);
  // The new tree has the same path and the same size, so nothing but the identity of the folders
  // gives the exchange away.
  fs::remove_all(tree.path("app/target"));
  sparse(tree, "app/target/debug/app", big);
  EXPECT_EQ(s.call("refresh_suggestion", {{"path", build_folder()}})["err"], verify_text);
  EXPECT_EQ(s.call("track_suggestion", {{"path", build_folder()}})["err"], verify_text);
  // The refusal must not pass for a clean-up: no event is written, and the watch row stays as it
  // was.
  EXPECT_EQ(s.call("cleanup_history")["ok"], HJson::array());
  EXPECT_EQ(watch_rows(home, build_folder()), 1);
}

TEST_F(CleanupCommands, APlanCarriesOverItsLastValuesUntilRefreshed) {
  const std::string file = sparse(tree, "app/target/debug/app", big);
  CleanupSession s(home);
  ASSERT_TRUE(s.scan(tree.root()).contains("ok"));
  ASSERT_NE(find_item(s.plan(), build_folder()), nullptr);
  ASSERT_EQ(s.call("track_suggestion", {{"path", build_folder()}})["ok"], nullptr);
  // Grows the file from 200,000,000 to 600,000,000 bytes behind the harness's back, so an old and
  // a new measurement can be told apart.
  ASSERT_EQ(truncate(file.c_str(), 3 * big), 0);
  const HJson again = s.plan();
  ASSERT_NE(find_item(again, build_folder()), nullptr) << again.dump();
  // Without refresh the plan repeats the size from before the growth.
  EXPECT_EQ((*find_item(again, build_folder()))["size"], big);
  const HJson refreshed = s.call("cleanup_candidates", {{"excluded", HJson::array()}, {"refresh", true}});
  ASSERT_NE(find_item(refreshed, build_folder()), nullptr) << refreshed.dump();
  EXPECT_EQ((*find_item(refreshed, build_folder()))["size"], 3 * big);
  EXPECT_EQ(s.call("cleanup_history")["ok"], HJson::array());  // growth records nothing
  ASSERT_EQ(truncate(file.c_str(), big), 0);
  const HJson shrunk = s.call("cleanup_candidates", {{"excluded", HJson::array()}, {"refresh", true}});
  EXPECT_EQ((*find_item(shrunk, build_folder()))["size"], big);
  const HJson history = s.call("cleanup_history");
  ASSERT_EQ(history["ok"].size(), 1u) << history.dump();
  // 600,000,000 - 200,000,000 = 2 x big. The refresh that saw the growth moved the starting value
  // up; measured from the first size, nothing would have been saved.
  EXPECT_EQ(history["ok"][0]["saved"], 2 * big);
}

TEST_F(CleanupCommands, ADatabasePathThatIsAFolderLeavesThePlanWithItsWarning) {
  // A folder in the place of the database file makes opening it fail, whichever user runs the
  // test.
  home.folder(".local/share/com.keldrith.sorvaneai/history.sqlite");
  sparse(tree, "app/target/debug/app", big);
  sparse(tree, "films/long.mkv", 150'000'000);
  CleanupSession s(home);
  // The scan itself still succeeds; losing the history is reported as a flag in its answer.
  EXPECT_EQ(s.scan(tree.root())["ok"]["history_failed"], true);
  const HJson plan = s.plan();
  ASSERT_TRUE(plan.contains("ok")) << plan.dump();
  EXPECT_EQ(plan["ok"]["warning"], history_text);
  ASSERT_EQ(plan["ok"]["items"].size(), 2u) << plan.dump();
  // The video comes first although it is smaller, 150,000,000 against 200,000,000 bytes, so the
  // order of the plan is not by size alone.
  EXPECT_EQ(plan["ok"]["items"][0]["kind"], "Video");
  EXPECT_EQ(plan["ok"]["items"][1]["kind"], "Rust debug builds");
  EXPECT_EQ(s.call("cleanup_history")["err"], history_text);
}

TEST_F(CleanupCommands, AFailedSweepMarksTheScanThoughItWasRecorded) {
  {
    // The block closes this connection before the harness starts. The table gets the name the
    // sweep uses but lacks its columns, so the database opens normally and just the watch queries
    // fail.
    auto db = history::open_history_db(data_folder(home));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE cleanup_watch(unrelated TEXT);"));
  }
  sparse(tree, "app/target/debug/app", big);
  CleanupSession s(home);
  EXPECT_EQ(s.scan(tree.root())["ok"]["history_failed"], true);
  // The scan's own entry is in the history, so history_failed speaks of the sweep here and not of
  // the recording.
  EXPECT_EQ(s.call("history")["ok"].size(), 1u);
  const HJson plan = s.plan();
  EXPECT_EQ(plan["ok"]["warning"], history_text) << plan.dump();
  EXPECT_EQ(plan["ok"]["items"].size(), 1u);
}

TEST_F(CleanupCommands, PhotoFoldersCountBeforeTheirCategoryIsKeptOut) {
  // Three files of 40,000,000 bytes, 120,000,000 together, are suggested as one folder and not one
  // by one. The upper-case extension must count as a photo.
  for (int i = 0; i < 3; ++i) sparse(tree, "camera/IMG_" + std::to_string(i) + ".JPG", 40'000'000);
  CleanupSession s(home);
  ASSERT_TRUE(s.scan(tree.root()).contains("ok"));
  const HJson all = s.plan();
  ASSERT_EQ(all["ok"]["items"].size(), 1u) << all.dump();
  EXPECT_EQ(all["ok"]["items"][0]["kind"], "Photo folder");
  EXPECT_EQ(all["ok"]["items"][0]["files"], 3);
  // Excluding the category empties the list, but hasPhotos stays true: photos are looked for
  // before the exclusion is applied.
  const HJson kept_out = s.plan(HJson::array({"Photos"}));
  EXPECT_EQ(kept_out["ok"], (HJson{{"hasPhotos", true}, {"items", HJson::array()}, {"warning", nullptr}}));
  // A photo folder is never watched.
  EXPECT_EQ(s.call("track_suggestion", {{"path", root() + "/camera"}})["err"], "Refresh suggestions first.");
}

// Commands that work on a location refuse, while the history needs no scan and is simply empty.
TEST_F(CleanupCommands, WithoutAScanEveryCommandAnswersItsSentence) {
  CleanupSession s(home);
  EXPECT_EQ(s.plan()["err"], "Choose a location first.");
  EXPECT_EQ(s.call("track_suggestion", {{"path", "/x"}})["err"], verify_text);
  EXPECT_EQ(s.call("refresh_suggestion", {{"path", "/x"}})["err"], verify_text);
  EXPECT_EQ(s.call("cleanup_history")["ok"], HJson::array());
  EXPECT_EQ(s.call("manage_storage", {{"path", "/x"}, {"steam", 5}})["err"], "Refresh the scan to check this folder.");
}

// The third value of a case is either a full fixed sentence or the name of the argument that must
// be blamed. The fixed sentence is expected only when the arguments are valid.
TEST(CleanupOtherSystems, ArgumentsAreCheckedBeforeTheFixedSentence) {
  TempTree home;
  CleanupSession s(home);
  const std::string copies = "Photo copies are available on macOS.";
  const std::string trash = "Backup Trash is available on Mac.";
  // The cases mark the limits: quality 255 is accepted while 300 and 8.5 are not, position may be
  // left out but not be negative, and a null ticket is as wrong as a missing path.
  const std::tuple<const char*, HJson, std::string> cases[] = {
      {"photo_copies", {{"folder", "/p"}, {"preview", true}, {"quality", 80}}, copies},
      {"photo_copies", {{"folder", "/p"}, {"preview", false}, {"quality", 255}, {"position", 3}}, copies},
      {"photo_copies", {{"folder", "/p"}, {"preview", true}, {"quality", 300}}, "quality"},
      {"photo_copies", {{"folder", "/p"}, {"preview", true}, {"quality", 8.5}}, "quality"},
      {"photo_copies", {{"folder", "/p"}, {"quality", 80}}, "preview"},
      {"photo_copies", {{"folder", "/p"}, {"preview", true}, {"quality", 80}, {"position", -1}}, "position"},
      {"trash_backup", {{"path", "/b"}, {"ticket", "t"}}, trash},
      {"trash_backup", {{"path", "/b"}, {"ticket", nullptr}}, "ticket"},
      {"trash_backup", {{"ticket", "t"}}, "path"},
  };
  for (const auto& [cmd, args, expected] : cases) {
    const std::string err = s.call(cmd, args)["err"];
    // Tells the two kinds of expectation apart. For a blamed argument just the start of the
    // message is searched for; the exact wording belongs to the next test.
    if (expected == copies || expected == trash)
      EXPECT_EQ(err, expected) << args.dump();
    else
      EXPECT_NE(err.find("invalid args `" + expected + "`"), std::string::npos) << err;
  }
}

// There is no scan in this session, so these errors also show that steam is checked before the
// scan is looked for.
TEST(CleanupOtherSystems, ArgumentErrorsNameTheArgumentsOwnType) {
  TempTree home;
  CleanupSession s(home);
  const std::string steam = "invalid args `steam` for command `manage_storage`: ";
  const std::string quality = "invalid args `quality` for command `photo_copies`: ";
  // 4294967296 and 256 are the first values beyond u32 and u8. A whole number out of range is an
  // invalid value; a fraction, a string or a boolean is an invalid type.
  const std::tuple<const char*, HJson, std::string> cases[] = {
      {"manage_storage", {{"path", "/x"}, {"steam", -1}}, steam + "invalid value: integer `-1`, expected u32"},
      {"manage_storage", {{"path", "/x"}, {"steam", 1.5}}, steam + "invalid type: floating point `1.5`, expected u32"},
      {"manage_storage", {{"path", "/x"}, {"steam", "570"}}, steam + "invalid type: string \"570\", expected u32"},
      {"manage_storage",
       {{"path", "/x"}, {"steam", 4294967296}},
       steam + "invalid value: integer `4294967296`, expected u32"},
      {"photo_copies",
       {{"folder", "/p"}, {"preview", true}, {"quality", -1}},
       quality + "invalid value: integer `-1`, expected u8"},
      {"photo_copies",
       {{"folder", "/p"}, {"preview", true}, {"quality", 8.5}},
       quality + "invalid type: floating point `8.5`, expected u8"},
      {"photo_copies",
       {{"folder", "/p"}, {"preview", true}, {"quality", 256}},
       quality + "invalid value: integer `256`, expected u8"},
      {"photo_copies",
       {{"folder", "/p"}, {"preview", true}, {"quality", true}},
       quality + "invalid type: boolean `true`, expected u8"},
  };
  for (const auto& [cmd, args, expected] : cases) EXPECT_EQ(s.call(cmd, args)["err"], expected) << args.dump();
}

// A stand-in for the desktop's link handler, first in PATH: it writes down its arguments.
class FakeLinkHandler {
 public:
  // Puts a folder with its own xdg-open in front of PATH. Create it before the session, because
  // the harness takes over PATH when it starts. The exit code decides whether opening a link
  // appears to work.
  FakeLinkHandler(TempTree& tree, int exit_code) : log_(tree.path("handler.log")) {
    const std::string bin = tree.folder("bin");
    std::ofstream script(bin + "/xdg-open");
    // Writes the number of arguments, then one argument per line, and replaces the log on each
    // run. A link split into two arguments would show up as a first line of 2.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << log_ << "'\nexit " << exit_code << "\n";
    // The script must be written out completely and closed before something can run it.
    script.close();
    chmod((bin + "/xdg-open").c_str(), 0755);
    // Copied into a string, because the pointer from getenv may no longer hold once setenv changes
    // the variable.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
  }
  ~FakeLinkHandler() { setenv("PATH", old_path_.c_str(), 1); }
  // An empty result means that the handler has not run.
  std::string received() const { return fs::exists(log_) ? read_text(log_) : ""; }

 private:
  std::string log_;
  std::string old_path_;
};

TEST_F(CleanupCommands, TheUninstallLinkIsTheHandlersOnlyArgument) {
  sparse(tree, "Lib/steamapps/common/Game/data.pak", big);
  // The manifest ties the id 570 to the folder Game under common; the suggestion gets its steam
  // number from here.
  tree.file("Lib/steamapps/appmanifest_570.acf",
            "\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"installdir\"\t\t\"Game\"\n}\n");
  const std::string game = root() + "/Lib/steamapps/common/Game";
  // The handler lives in a tree of its own, so that its script and log are not part of the scan.
  TempTree bin;
  FakeLinkHandler handler(bin, 0);
  CleanupSession s(home);
  ASSERT_TRUE(s.scan(tree.root()).contains("ok"));
  const HJson plan = s.plan();
  const HJson* suggestion = find_item(plan, game);
  ASSERT_NE(suggestion, nullptr);
  EXPECT_EQ((*suggestion)["steam"], 570);

  EXPECT_EQ(s.call("manage_storage", {{"path", game}, {"steam", 570}}), (HJson{{"id", 3}, {"ok", nullptr}}));
  // One argument, the link itself, with the id in it.
  EXPECT_EQ(handler.received(), "1\nsteam://uninstall/570\n");
  // The folder is right but the id differs from its manifest, which is answered as a changed
  // installation and not as a bad argument.
  EXPECT_EQ(s.call("manage_storage", {{"path", game}, {"steam", 571}})["err"],
            "Steam installation changed. Refresh this item.");
  // Null is accepted as an argument and means no id, so the refusal comes from the folder check.
  EXPECT_EQ(s.call("manage_storage", {{"path", game}, {"steam", nullptr}})["err"],
            "Refresh the scan to check this folder.");
  // The path has to match as written; a trailing slash is enough to make it unknown.
  EXPECT_EQ(s.call("manage_storage", {{"path", game + "/"}, {"steam", 570}})["err"],
            "Refresh the scan to check this folder.");
  const std::string too_large = s.call("manage_storage", {{"path", game}, {"steam", 4294967296}})["err"];
  EXPECT_NE(too_large.find("invalid args `steam`"), std::string::npos) << too_large;
}

TEST_F(CleanupCommands, AHandlerThatFailsAnswersTheOpenSentence) {
  sparse(tree, "Lib/steamapps/common/Game/data.pak", big);
  // The bare pairs without the surrounding AppState block are enough for the folder to be
  // recognised.
  tree.file("Lib/steamapps/appmanifest_9.acf", "\"appid\" \"9\"\n\"installdir\" \"Game\"\n");
  TempTree bin;
  FakeLinkHandler handler(bin, 1);
  CleanupSession s(home);
  ASSERT_TRUE(s.scan(tree.root()).contains("ok"));
  // No plan is requested here: the scan alone is enough for the command to accept the folder.
  EXPECT_EQ(s.call("manage_storage", {{"path", root() + "/Lib/steamapps/common/Game"}, {"steam", 9}})["err"],
            "Could not open the app. Check that it is installed.");
  // The handler did run and got the link, so the error above comes from its exit code 1 and not
  // from a failure to start it.
  EXPECT_EQ(handler.received(), "1\nsteam://uninstall/9\n");
}

}  // namespace
}  // namespace sorvane::testing

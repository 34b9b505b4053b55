// Browsing, inspection and the other systems' commands end to end through sorvane-invoke.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/harness_client.h"
#include "support/image_fixtures.h"
#include "support/temp_tree.h"

// Sends JSON requests to the sorvane-invoke harness, which runs as its own process with a
// temporary folder as home, and compares the answers. Tests that need no scan hand a whole batch
// to run_harness and match the answers by id. The scanned tests keep one process alive, because
// later requests refer to its scan: ScannedSession supplies the folder pick, scans, then sends one
// request at a time. For showing a file, a private D-Bus daemon and two environment variables must
// be in place before the harness starts, since a process takes over its environment at start.
// environ is what posix_spawnp hands to that daemon.
extern char** environ;

namespace sorvane::testing {
namespace {

// Requests 1 and 2 are well formed and get empty results. Requests 6 and 7 repeat them with a
// missing key and a wrong type, which shows that arguments are checked even when there is no scan
// to search.
TEST(BrowseCommands, WithoutAScanEverythingIsEmptyOrOutside) {
  TempTree home;
  const auto lines = run_harness(
      home.root(), {
                       {{"id", 1},
                        {"cmd", "find_files"},
                        {"args", {{"root", "/"}, {"query", ""}, {"direct", false}, {"beyondMap", false}}}},
                       {{"id", 2}, {"cmd", "expand"}, {"args", {{"root", "/"}}}},
                       {{"id", 3}, {"cmd", "file_detail"}, {"args", {{"path", "/etc/hostname"}}}},
                       {{"id", 4}, {"cmd", "reveal_file"}, {"args", {{"path", "/etc"}}}},
                       {{"id", 5}, {"cmd", "app_icons"}},
                       {{"id", 6}, {"cmd", "find_files"}, {"args", {{"root", "/"}, {"query", ""}, {"direct", false}}}},
                       {{"id", 7}, {"cmd", "expand"}, {"args", {{"root", "/"}, {"direct", "no"}}}},
                   });
  ASSERT_EQ(lines.size(), 7u);
  // Looks an answer up by its id, so the test does not depend on the order of the lines. An id
  // that was not answered gives a null value, which then fails the comparison with the expected
  // result.
  auto by_id = [&](int id) {
    for (const auto& l : lines)
      if (l["id"] == id) return l;
    return HJson();
  };
  // Listing files without a scan is not an error: the page is empty and a null cursor says that
  // nothing follows. File detail and reveal, in contrast, answer with an error.
  EXPECT_EQ(by_id(1)["ok"], (HJson{{"items", HJson::array()}, {"next", nullptr}}));
  EXPECT_EQ(by_id(2)["ok"], HJson::array());
  EXPECT_EQ(by_id(3)["err"], "File is outside the current scan.");
  EXPECT_EQ(by_id(4)["err"], "Scan a folder first");
  EXPECT_EQ(by_id(5)["ok"], HJson::object());
  EXPECT_EQ(by_id(6)["err"],
            "invalid args `beyondMap` for command `find_files`: command find_files missing required key beyondMap");
  EXPECT_EQ(by_id(7)["err"],
            R"(invalid args `direct` for command `expand`: invalid type: string "no", expected a boolean)");
}

// A session whose current scan is a real walk of `folder`, chosen through the folder picker.
class ScannedSession {
 public:
  // The pick goes out ahead of the scan request so that it is waiting when the scan opens its
  // folder picker. A failed scan is reported with ADD_FAILURE because gtest's ASSERT macros return
  // from the function and cannot be used in a constructor. scan_ then stays an empty object and
  // root() gives an empty string.
  explicit ScannedSession(const std::string& folder) : h_(home_.root()) {
    h_.send({{"picks", {folder}}});
    h_.request(next_id_, "scan", {{"quick", false}, {"disk", false}, {"remember", false}, {"refresh", false}});
    // The answer is awaited under the id just sent, and the counter moves on only here. A scan
    // gets 120 seconds, twice the default of the later calls.
    const HJson answer = h_.answer(next_id_++, std::chrono::seconds(120));
    if (answer.contains("ok"))
      scan_ = answer["ok"];
    else
      ADD_FAILURE() << "scan failed: " << answer.dump();
  }
  // Ends the harness while home_ still exists, because a destructor's body runs before the members
  // are destroyed.
  ~ScannedSession() { h_.finish(); }

  std::string root() const { return scan_.value("root", ""); }
  // Lets a test look at what the harness left in its home while the session is still open.
  const TempTree& home() const { return home_; }
  // The scan's answer list: the whole item list in list order while it holds under 4,096 files.
  const HJson& items() const { return scan_["items"]; }

  // The whole answer line of one request, waited for with a time-out.
  HJson call(const std::string& cmd, const HJson& args, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    // Request and answer must carry the same id, so next_id_ is raised in the second statement,
    // not in this one.
    h_.request(next_id_, cmd, args);
    return h_.answer(next_id_++, timeout);
  }
  // Spells out the full set of arguments, since a missing beyondMap is refused. A null cursor asks
  // for the first page; a later page passes the "next" value of the page before it.
  HJson find(const std::string& root, const std::string& query, HJson cursor = nullptr, bool beyond_map = false) {
    return call("find_files", {{"root", root},
                               {"category", nullptr},
                               {"query", query},
                               {"cursor", cursor},
                               {"direct", false},
                               {"beyondMap", beyond_map}});
  }
  HJson detail(const std::string& path, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return call("file_detail", {{"path", path}}, timeout);
  }

 private:
  // Must stay declared before h_: members are built in declaration order and h_ is started on
  // home_.root(). Destruction runs the other way round, so the folder outlives the client.
  TempTree home_;
  HarnessClient h_;
  // Starts as an object, not null, because value() in root() throws on anything that is not an
  // object.
  HJson scan_ = HJson::object();
  int next_id_ = 1;
};

// A session bus of the test's own (dbus-daemon) listening at `socket`. Its one service is a file
// manager whose start only records that it was asked for, in asked(), and ends without taking
// the name: a call to it then fails at once, as on a desktop without one.
class TestSessionBus {
 public:
  // Writes the starter script, the service entry and the bus configuration, then spawns the daemon
  // and waits for its socket, so that a harness started afterwards finds something to connect to.
  TestSessionBus(TempTree& t, const std::string& socket) : asked_(t.path("file-manager-asked")) {
    // A failed start makes the bus answer the waiting call at once.
    const std::string starter = t.file("bus/start-file-manager", "#!/bin/sh\ntouch '" + asked_ + "'\nexit 1\n");
    ::chmod(starter.c_str(), 0755);
    // The bus runs Exec when a message is sent to this name and nobody owns it. That is how a call
    // to the file manager turns into the marker file.
    t.file("bus/services/org.freedesktop.FileManager1.service",
           "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=" + starter + "\n");
    // A configuration of its own keeps the machine's installed services out: the one service
    // folder named here holds just the entry written above, so a real file manager cannot be
    // started by the test.
    const std::string config =
        t.file("bus/session.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
               "<listen>unix:path=" +
                   socket + "</listen><auth>EXTERNAL</auth><servicedir>" + t.path("bus/services") +
                   "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                   "</policy></busconfig>\n");
    // With --nofork the daemon stays the spawned process itself, so pid_ remains the right process
    // to signal and to wait for.
    std::vector<std::string> args = {"dbus-daemon", "--nofork", "--config-file=" + config};
    // argv points into the strings of args, which must therefore stay alive and unchanged until
    // the spawn call. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;  // its notes on stderr say nothing the test looks at
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns an error number and leaves the pid unspecified on failure. Setting -1
    // gives running(), the wait loop and the destructor one value to test.
    if (posix_spawnp(&pid_, "dbus-daemon", &quiet, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
    // Polls for the socket for up to 500 x 10 ms, about 5 seconds, and does not wait at all when
    // the spawn failed.
    for (int i = 0; i < 500 && pid_ > 0 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TestSessionBus() {
    // The guard matters: kill with pid -1 would signal every process the user is allowed to
    // signal, and 0 the test's own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Collects the ended daemon, so no zombie is left behind and its socket is no longer served
    // when the temporary tree goes away.
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  // The marker stays once it is made, so a test that makes several calls has to remove it before
  // each of them.
  bool asked() const { return std::filesystem::exists(asked_); }

 private:
  std::string asked_;
  pid_t pid_ = -1;
};

// The bus variables of the harness started next; the test's own come back afterwards.
class BusEnvironment {
 public:
  // Saves both variables before changing either. The change applies to the whole test process, so
  // the object must exist before the harness is started and live in a scope that ends with the
  // case.
  BusEnvironment(const char* address, const char* runtime_folder) {
    for (const char* name : names) {
      const char* now = std::getenv(name);
      // Copies the value, because setenv may invalidate the pointer from getenv. An empty optional
      // records "was not set", which is different from an empty string and is restored by
      // unsetting the variable.
      saved_.emplace_back(now ? std::optional<std::string>(now) : std::nullopt);
    }
    set("DBUS_SESSION_BUS_ADDRESS", address);
    set("XDG_RUNTIME_DIR", runtime_folder);
  }
  ~BusEnvironment() {
    for (std::size_t i = 0; i < std::size(names); ++i) set(names[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  // A null value removes the variable; this is how the "no bus" case hides the bus of the desktop
  // the tests run on.
  static void set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // saved_ is filled in this order and read back by the same index.
  static constexpr const char* names[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> saved_;
};

// Showing an item asks the session bus the environment names, or the one of the user's runtime
// folder, and writes nothing into the user's home: no ~/.cache (GLib's fallback for a missing
// runtime folder), no bus of its own started.
TEST(RevealFile, AsksTheSessionBusThereIsAndWritesNothingIntoTheHome) {
  TempTree t;
  t.sized_file("scanned/inner/item.bin", 100);
  const std::string runtime = t.folder("runtime");
  // D-Bus clients without a named address try the socket "bus" in XDG_RUNTIME_DIR. Placing it
  // there lets one daemon serve both the named-address case and the runtime-folder case.
  TestSessionBus bus(t, runtime + "/bus");
  ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
  // The cases below keep c_str() pointers into this string and into runtime, so both must outlive
  // the loop.
  const std::string named = "unix:path=" + runtime + "/bus";
  struct Case {
    const char* what;
    const char* address;
    const char* runtime_folder;
    bool asks_the_bus;
  } cases[] = {
      {"no bus", nullptr, nullptr, false},
      {"the bus the environment names", named.c_str(), nullptr, true},
      {"the bus of the runtime folder", nullptr, runtime.c_str(), true},
      {"a bus that only a start would make", "autolaunch:", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the marker of the case before. Removing a file that does not exist just returns
    // false, so the first round needs no special treatment.
    std::filesystem::remove(t.path("file-manager-asked"));
    // Has to come before the session on the next line, whose constructor starts the harness with
    // these variables.
    BusEnvironment environment(c.address, c.runtime_folder);
    ScannedSession s(std::filesystem::canonical(t.path("scanned")).string());
    const HJson shown = s.call("reveal_file", {{"path", s.root() + "/inner/item.bin"}});
    // Either outcome will do, since the test bus has no working file manager. What counts is
    // whether the bus was asked and what was written.
    EXPECT_TRUE(shown.contains("ok") || shown.contains("err")) << shown.dump();
    EXPECT_EQ(bus.asked(), c.asks_the_bus);
    // .dbus is the folder in which an automatically launched session bus leaves its address, so
    // its absence shows that "autolaunch:" did not start one.
    for (const char* written : {".cache", ".dbus"})
      EXPECT_FALSE(std::filesystem::exists(s.home().path(written))) << written;
  }
}

std::vector<std::string> paths_of(const HJson& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["path"]);
  return out;
}

// SIZE_MAX stands for "not found". It cannot equal a real place in the list, so a missing path
// makes the cursor comparison fail.
std::size_t index_in(const HJson& items, const std::string& path) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]["path"] == path) return i;
  return SIZE_MAX;
}

TEST(BrowseScannedTree, FiftyOneMatchesPageAsFiftyThenOneAndBack) {
  TempTree t;
  // Sizes run from 2,000 bytes for Report 0 to 2,500 for Report 50, with no two alike, so the
  // largest-first order is fully determined.
  for (int i = 0; i < 51; ++i) t.sized_file("Docs/Report " + std::to_string(i) + ".txt", 2'000 + 10 * i);
  t.sized_file("Music/song.mp3", 9'000);
  t.sized_file("Docs/notes.txt", 1'500);
  // Matches the query and shares the leading letters "Docs". It would turn up in the results,
  // ahead of Report 50, if the root were compared as plain text instead of as a folder.
  t.sized_file("Docsx/Report x.txt", 3'000);
  ScannedSession s(t.root());
  const std::string docs = s.root() + "/Docs";
  ASSERT_EQ(s.items().size(), 54u);

  const HJson first = s.find(docs, "REPORT");
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  const HJson& page1 = first["ok"];
  // Has to stop the test on failure, because the entries at 0 and 49 are read next.
  ASSERT_EQ(page1["items"].size(), 50u);
  EXPECT_EQ(page1["items"][0]["path"], docs + "/Report 50.txt");  // the largest first
  EXPECT_EQ(page1["items"][49]["path"], docs + "/Report 1.txt");
  // The cursor is the 51st match's place in the whole list, past the files that do not match.
  EXPECT_EQ(page1["next"], index_in(s.items(), docs + "/Report 0.txt"));

  const HJson page2 = s.find(docs, "REPORT", page1["next"])["ok"];
  EXPECT_EQ(paths_of(page2["items"]), std::vector<std::string>{docs + "/Report 0.txt"});
  EXPECT_EQ(page2["next"], nullptr);
  // Previous asks again from the start and gets the same page.
  EXPECT_EQ(s.find(docs, "REPORT")["ok"], page1);
  // Every letter case of the query finds the same files; the whole path is searched.
  EXPECT_EQ(s.find(docs, "rEpOrT 1")["ok"]["items"].size(), 11u);
  // 52 files lie under Docs, the 51 reports and notes.txt, so the page is cut at 50. Docsx does
  // not match, because the query includes the slash.
  EXPECT_EQ(s.find(s.root(), "docs/")["ok"]["items"].size(), 50u);
  EXPECT_EQ(s.find(s.root(), "MUSIC/SONG.MP3")["ok"]["items"][0]["path"], s.root() + "/Music/song.mp3");

  const HJson empty{{"items", HJson::array()}, {"next", nullptr}};
  // An unknown folder, the beginning of a folder's name and a file used as root give an empty
  // page, not an error.
  for (const std::string& root : {std::string("/nowhere"), s.root() + "/Doc", s.root() + "/Music/song.mp3"})
    EXPECT_EQ(s.find(root, "")["ok"], empty) << root;
}

TEST(BrowseScannedTree, BeyondMapListsWhatTheMapFolds) {
  TempTree t;
  // The sizes repeat from 1 to 7 bytes, so many files tie. Which ones the map leaves out is
  // therefore not spelled out; the test collects the shown paths and compares against those.
  for (int i = 0; i < 4'100; ++i) t.sized_file("many/f" + std::to_string(i) + ".bin", 1 + i % 7);
  ScannedSession s(t.root());
  const std::string many = s.root() + "/many";
  const HJson map = s.call("expand", {{"root", many}})["ok"];
  // 4,096 single files plus one summary entry for the rest. With 4,100 files made, 4,100 - 4,096 =
  // 4 remain for the beyondMap request.
  ASSERT_EQ(map.size(), 4'097u);
  std::set<std::string> shown;
  for (const auto& item : map)
    if (!item["summary"].get<bool>()) shown.insert(item["path"]);
  ASSERT_EQ(shown.size(), 4'096u);

  const HJson beyond = s.find(many, "", nullptr, true)["ok"];
  ASSERT_EQ(beyond["items"].size(), 4u);
  EXPECT_EQ(beyond["next"], nullptr);
  for (const auto& item : beyond["items"]) EXPECT_FALSE(shown.count(item["path"])) << item["path"];
  // With a cursor the pass over the map's files is off.
  EXPECT_EQ(s.find(many, "", 0, true)["ok"]["items"].size(), 50u);
}

// The fixtures up to the session are what the scan sees; the changes after it make the disk
// disagree with the scan. Then the refusals are checked first and the previews of untouched files
// last.
TEST(BrowseScannedTree, FileDetailChecksInOrderThenPreviews) {
  TempTree t;
  t.file("notes/readme.md", "# Hello\n");
  t.sized_file("logs/big.log", 40'000, 'a');
  t.sized_file("gone/deleted.txt", 10);
  t.sized_file("grow/longer.txt", 10);
  t.sized_file("linked/sub/inside.txt", 10);
  t.sized_file("pipe/was-a-file.txt", 10);
  std::filesystem::create_directories(t.path("pics"));
  testing::write_plain_png(t.path("pics/wide.png"), 100, 50);
  // PNG data under a .jpg name, for the case at the end where content and extension disagree.
  testing::write_plain_png(t.path("pics/png-inside.jpg"), 100, 50);
  ScannedSession s(t.root());
  const std::string r = s.root();

  std::filesystem::remove(t.path("gone/deleted.txt"));
  { std::ofstream(t.path("grow/longer.txt"), std::ios::app) << "more"; }
  // The old path still leads to the same file with the same size, but one folder on the way is now
  // a symbolic link. That alone must count as a change.
  std::filesystem::rename(t.path("linked/sub"), t.path("linked/real"));
  t.symlink("linked/sub", t.path("linked/real"));
  std::filesystem::remove(t.path("pipe/was-a-file.txt"));
  t.fifo("pipe/was-a-file.txt");
  // Made after the scan, so it exists on disk and is still outside the scan.
  t.sized_file("later.txt", 10);

  const std::string changed = "File changed, moved, or is no longer local. Scan again to refresh.";
  const struct {
    std::string path, err;
  } failures[] = {
      {"/etc/hostname", "File is outside the current scan."},
      {r + "/later.txt", "File is outside the current scan."},
      {r + "/notes", "File is outside the current scan."},
      {r + "/gone/deleted.txt", "File unavailable. Scan again to refresh."},
      {r + "/grow/longer.txt", changed},
      {r + "/linked/sub/inside.txt", changed},
  };
  for (const auto& f : failures) EXPECT_EQ(s.detail(f.path)["err"], f.err) << f.path;
  // A FIFO must never be opened: the check answers at once instead of blocking on it.
  EXPECT_EQ(s.detail(r + "/pipe/was-a-file.txt", std::chrono::seconds(10))["err"], changed);

  const HJson text = s.detail(r + "/notes/readme.md")["ok"];
  std::vector<std::string> keys;
  // The comparison is by position, so it also fixes the order of the keys in the answer, not just
  // their presence.
  for (const auto& [key, value] : text.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"logical", "allocated", "exclusive", "created", "modified", "readonly",
                                            "text", "image"}));
  EXPECT_EQ(text["logical"], 8);
  EXPECT_EQ(text["text"], "# Hello\n");
  EXPECT_EQ(text["image"], nullptr);
  // The file holds 40,000 bytes; the preview is its first 32,768 with nothing added to mark the
  // cut.
  EXPECT_EQ(s.detail(r + "/logs/big.log")["ok"]["text"], std::string(32'768, 'a'));

  const HJson picture = s.detail(r + "/pics/wide.png")["ok"];
  EXPECT_EQ(picture["text"], nullptr);
  ASSERT_TRUE(picture["image"].is_string()) << picture.dump();
  const auto png = testing::decode_base64_png(picture["image"].get<std::string>());
  ASSERT_TRUE(png);
  // The 100 x 50 picture is enlarged by 12.8 to 1280 x 640, keeping its 2:1 shape.
  EXPECT_EQ(png->width, 1280u);
  EXPECT_EQ(png->height, 640u);
  const HJson misnamed = s.detail(r + "/pics/png-inside.jpg");
  // A picture that cannot be previewed is still a successful detail answer, with a null image in
  // place of an error.
  ASSERT_TRUE(misnamed.contains("ok")) << misnamed.dump();
  EXPECT_EQ(misnamed["ok"]["image"], nullptr);
}

TEST(OtherSystemsCommands, CheckArgumentsThenAnswerTheirSentence) {
  TempTree home;
  // Fifty ids without reveal get past the selection check and reach the platform sentence. Two ids
  // with reveal, or one id without it, are refused earlier.
  HJson fifty = HJson::array();
  for (int i = 0; i < 50; ++i) fifty.push_back("id" + std::to_string(i));
  const struct {
    const char* cmd;
    HJson args;
    const char* err;
  } cases[] = {
      {"advise", {{"summary", "x"}}, "On-device AI is currently available on supported Macs only."},
      {"advise", HJson::object(),
       "invalid args `summary` for command `advise`: command advise missing required key summary"},
      {"select_contacts", {{"tokens", {"a"}}}, "Requires Mac Contacts."},
      {"review_photos", {{"ids", {"a", "b"}}, {"reveal", true}}, "Invalid Photos selection."},
      {"review_photos", {{"ids", {"a"}}, {"reveal", false}}, "Invalid Photos selection."},
      {"review_photos", {{"ids", fifty}, {"reveal", false}}, "Requires Mac Photos."},
      {"apple_review", {{"photos", true}, {"launch", false}}, "Direct library review requires macOS."},
      {"music_library", HJson::object(), "Choose a library export or compare downloaded music files."},
      {"music_action", {{"action", "any"}, {"token", "t"}, {"replace", true}}, "Requires Music on Mac."},
      {"music_action",
       {{"action", "any"}, {"token", "t"}, {"keeper", nullptr}, {"replace", false}},
       "Requires Music on Mac."},
      {"music_action",
       {{"action", "any"}, {"token", "t"}},
       "invalid args `replace` for command `music_action`: command music_action missing required key replace"},
  };
  std::vector<HJson> input;
  // The id is the index into cases, starting at 0, so an answer finds its expected sentence
  // whatever order the lines come in.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    input.push_back({{"id", i}, {"cmd", cases[i].cmd}, {"args", cases[i].args}});
  const auto lines = run_harness(home.root(), input);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (const auto& line : lines) {
    const auto& c = cases[line["id"].get<std::size_t>()];
    EXPECT_EQ(line["err"], c.err) << c.cmd << " " << c.args.dump();
  }
}

// CRLF line ends and non-ASCII letters make a change of line ends or encoding visible when the
// saved file is compared with this string.
const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Ångström\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n";

TEST(SaveContact, SavesByteForByteAndNeverReplaces) {
  TempTree home;
  const std::string folder = home.folder("cards");
  const std::string existing = home.file("cards/Merged contact.vcf", "keep me");
  HarnessClient h(home.root());
  // Taken one by one by requests 1 to 5: a new name with an upper-case extension, a file that
  // exists, a wrong extension, no extension, and null for a cancelled dialog.
  h.send({{"picks", {folder + "/new.VCF", existing, folder + "/card.txt", folder + "/noext", nullptr}}});
  for (int id = 1; id <= 5; ++id) {
    h.request(id, "save_contact", {{"data", card}});
    h.answer(id);  // one dialog at a time, so each answer meets its pick
  }
  // The five picks are used up by now, so requests 6 and 7 must be refused on their data alone.
  h.request(6, "save_contact", {{"data", "BEGIN:VCARD\nVERSION:3.0\nFN:x\nEND:VCARD\n"}});
  h.request(7, "save_contact", HJson::object());
  EXPECT_EQ(h.answer(6)["err"], "Could not validate the merged vCard.");
  EXPECT_EQ(h.answer(7)["err"],
            "invalid args `data` for command `save_contact`: command save_contact missing required key data");
  h.finish();

  const auto lines = h.lines();
  auto answer = [&](int id) {
    for (const auto& l : lines)
      if (l["id"] == id) return l;
    return HJson();
  };
  EXPECT_EQ(answer(1)["ok"], true);
  EXPECT_EQ(read_text(folder + "/new.VCF"), card);
  EXPECT_EQ(answer(2)["err"], "Could not save the card. Choose a new filename in a writable folder.");
  EXPECT_EQ(read_text(existing), "keep me");
  EXPECT_EQ(answer(3)["err"], "Choose a new .vcf filename.");
  EXPECT_EQ(answer(4)["err"], "Choose a new .vcf filename.");
  // Cancelling the dialog is not an error: the answer is ok with false, meaning nothing was saved.
  EXPECT_EQ(answer(5)["ok"], false);
  // The full listing shows that the refused names left no file behind, and neither did a temporary
  // file.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Merged contact.vcf", "new.VCF"}));
}

TEST(SaveContact, AFolderWithoutWritePermissionKeepsNothing) {
  TempTree home;
  ::chmod(home.root().c_str(), 0755);
  const std::string folder = home.folder("locked");
  ::chmod(folder.c_str(), 0555);
  // The harness runs as user 65534 here, so its home is handed to that user; otherwise it could
  // not write there.
  const std::string harness_home = home.folder("nobody");
  ::chown(harness_home.c_str(), 65534, 65534);
  // Permission bits do not hold root back, so under root the locked folder would be writable.
  // setpriv gives up the user, the group and the extra groups before the harness runs.
  HarnessClient h(harness_home, "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  h.send({{"picks", {folder + "/card.vcf"}}});
  h.request(1, "save_contact", {{"data", card}});
  EXPECT_EQ(h.answer(1)["err"], "Could not save the card. Choose a new filename in a writable folder.");
  h.finish();
  EXPECT_TRUE(names_in(folder).empty());
}

}  // namespace
}  // namespace sorvane::testing

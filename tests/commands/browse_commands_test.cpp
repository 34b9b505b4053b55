// Browsing, inspection and the other systems' commands end to end through sorvane-invoke.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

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
  auto by_id = [&](int id) {
    for (const auto& l : lines)
      if (l["id"] == id) return l;
    return HJson();
  };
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

TEST(OtherSystemsCommands, CheckArgumentsThenAnswerTheirSentence) {
  TempTree home;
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
  for (std::size_t i = 0; i < std::size(cases); ++i)
    input.push_back({{"id", i}, {"cmd", cases[i].cmd}, {"args", cases[i].args}});
  const auto lines = run_harness(home.root(), input);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (const auto& line : lines) {
    const auto& c = cases[line["id"].get<std::size_t>()];
    EXPECT_EQ(line["err"], c.err) << c.cmd << " " << c.args.dump();
  }
}

const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Ångström\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n";

TEST(SaveContact, SavesByteForByteAndNeverReplaces) {
  TempTree home;
  const std::string folder = home.folder("cards");
  const std::string existing = home.file("cards/Merged contact.vcf", "keep me");
  HarnessClient h(home.root());
  h.send({{"picks", {folder + "/new.VCF", existing, folder + "/card.txt", folder + "/noext", nullptr}}});
  for (int id = 1; id <= 5; ++id) {
    h.request(id, "save_contact", {{"data", card}});
    h.answer(id);  // one dialog at a time, so each answer meets its pick
  }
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
  EXPECT_EQ(answer(5)["ok"], false);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Merged contact.vcf", "new.VCF"}));
}

TEST(SaveContact, AFolderWithoutWritePermissionKeepsNothing) {
  TempTree home;
  ::chmod(home.root().c_str(), 0755);
  const std::string folder = home.folder("locked");
  ::chmod(folder.c_str(), 0555);
  const std::string harness_home = home.folder("nobody");
  ::chown(harness_home.c_str(), 65534, 65534);
  HarnessClient h(harness_home, "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  h.send({{"picks", {folder + "/card.vcf"}}});
  h.request(1, "save_contact", {{"data", card}});
  EXPECT_EQ(h.answer(1)["err"], "Could not save the card. Choose a new filename in a writable folder.");
  h.finish();
  EXPECT_TRUE(names_in(folder).empty());
}

}  // namespace
}  // namespace sorvane::testing

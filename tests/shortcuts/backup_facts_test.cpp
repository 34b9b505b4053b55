// The facts of one backup from its property lists, the device identity and the device numbering.
#include "shortcuts/backup_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::shortcuts {
namespace {

// The body goes between the dict tags unescaped, so callers pass finished markup. A parse error is
// recorded as a test failure and gives nullopt, so the calling case runs on as if that list were
// absent.
std::optional<plist::Value> dict(const std::string& body) {
  auto v = plist::parse_xml("<?xml version=\"1.0\"?><plist><dict>" + body + "</dict></plist>");
  EXPECT_TRUE(v) << body << ": " << v.error().text;
  return v ? std::optional<plist::Value>(std::move(*v)) : std::nullopt;
}

// Key and value are inserted without XML escaping. With an empty value the type alone carries the
// content: entry("IsEncrypted", "", "true") becomes a key followed by an empty true element, which
// is a plist boolean.
std::string entry(const std::string& key, const std::string& value, const char* type = "string") {
  return "<key>" + key + "</key><" + type + ">" + value + "</" + type + ">";
}

// An absent fact prints as "-", so an expected string tells "not found" apart from a flag that was
// found to be false.
std::string text(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string text(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "-"; }

// identity | device | model | version | date | encrypted | finished | manifest_read
std::string facts_text(const BackupInfo& f) {
  // The order of these eight fields is the order in all the expected strings below. manifest_read
  // is a plain bool and has its own two words, because it cannot be absent.
  return text(f.identity) + " | " + text(f.device) + " | " + text(f.model) + " | " + text(f.version) + " | " +
         text(f.date) + " | " + text(f.encrypted) + " | " + text(f.finished) + " | " +
         (f.manifest_read ? "read" : "unread");
}

// Eight digits, a hyphen and sixteen digits in mixed case. The expected identity is the same 24
// digits in lower case without the hyphen.
const std::string id24 = "00008110-001a2B3C4D5E6F70";
// This and the next identifier differ only in their first digit, so both are well formed but name
// different devices.
const std::string id40a = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
const std::string id40b = "b1b2c3d4e5f60718293a4b5c6d7e8f9012345678";

// An empty body still gives a Lockdown dictionary, so a case can have a readable manifest that
// adds no device facts.
std::string lockdown(const std::string& body) { return "<key>Lockdown</key><dict>" + body + "</dict>"; }

// Each case gives up to three lists and the one line they must produce. Together the cases fix
// which list wins for a fact, when a value is passed over for the next candidate, and when it
// leaves the fact empty.
TEST(BackupFacts, FromTheThreePropertyLists) {
  // These values differ from those in the Info entries, so an expected line shows which list a
  // fact came from: "Lockdown phone" can only be the fallback.
  const std::string ld = lockdown(entry("DeviceName", "Lockdown phone") + entry("ProductType", "iPhone9,9") +
                                  entry("ProductVersion", "9.9") + entry("UniqueDeviceID", id40a));
  const std::string long_name(120, 'n');
  std::string wide;
  // This character takes two bytes in UTF-8, so the name is 100 characters in 200 bytes. A cut at
  // 96 characters leaves 192 bytes; a cut at 96 bytes would leave only 48 characters.
  for (int k = 0; k < 100; ++k) wide += "\u00e9";
  // Identifiers follow a stricter rule than names. One malformed text candidate or two that
  // disagree empty the identity, even beside a good one: id40a with "xyz" gives "-". A candidate
  // that is not text is skipped, so the integer 7 leaves id40a standing.
  const struct {
    const char* what;
    std::optional<std::string> info, manifest, status;
    std::string facts;
  } cases[] = {
      {"hyphenated mixed-case 24-digit identifier",
       entry("Target Identifier", id24) + entry("Device Name", " Ana ") + entry("Product Type", "iPhone15,2") +
           entry("Product Version", "17.1") + entry("Last Backup Date", "2024-05-01T10:20:30Z", "date"),
       entry("IsEncrypted", "", "true") + lockdown(""), entry("SnapshotState", " finished\n"),
       "00008110001a2b3c4d5e6f70 | Ana | iPhone15,2 | 17.1 | 2024-05-01T10:20:30Z | true | true | read"},
      {"two different 40-digit identifiers", entry("Unique Identifier", id40b), ld, std::nullopt,
       "- | Lockdown phone | iPhone9,9 | 9.9 | - | - | - | read"},
      {"forty zeros", entry("Target Identifier", std::string(40, '0')), std::nullopt, std::nullopt,
       "- | - | - | - | - | - | - | unread"},
      {"a good candidate after a bad one", entry("Target Identifier", "12345") + entry("Unique Identifier", id40a),
       std::nullopt, std::nullopt, "- | - | - | - | - | - | - | unread"},
      {"a bad candidate after a good one", entry("Target Identifier", id40a), lockdown(entry("UniqueDeviceID", "xyz")),
       std::nullopt, "- | - | - | - | - | - | - | read"},
      {"candidates that are no text are passed over",
       entry("Target Identifier", "7", "integer") + entry("Unique Identifier", " " + id40a + " "), ld, std::nullopt,
       id40a + " | Lockdown phone | iPhone9,9 | 9.9 | - | - | - | read"},
      {"a name of spaces falls back", entry("Device Name", "   "), ld, std::nullopt,
       id40a + " | Lockdown phone | iPhone9,9 | 9.9 | - | - | - | read"},
      {"a name with a tab falls back", entry("Device Name", "Ana\tphone"), ld, std::nullopt,
       id40a + " | Lockdown phone | iPhone9,9 | 9.9 | - | - | - | read"},
      {"a name with a C1 control falls back", entry("Device Name", "Ana\u0080"), ld, std::nullopt,
       id40a + " | Lockdown phone | iPhone9,9 | 9.9 | - | - | - | read"},
      {"Unicode space is trimmed", entry("Device Name", "\u3000Ana\u00a0\u0085"), std::nullopt, std::nullopt,
       "- | Ana | - | - | - | - | - | unread"},
      {"a long name is cut to 96 characters", entry("Device Name", long_name), std::nullopt, std::nullopt,
       "- | " + long_name.substr(0, 96) + " | - | - | - | - | - | unread"},
      {"characters, not bytes, are counted", entry("Device Name", wide), std::nullopt, std::nullopt,
       "- | " + wide.substr(0, 192) + " | - | - | - | - | - | unread"},
      {"the display name comes last", entry("Display Name", "Shown"), lockdown(""), std::nullopt,
       "- | Shown | - | - | - | - | - | read"},
      {"a date stored as text is passed over", entry("Last Backup Date", "2024-05-01T10:20:30Z"),
       entry("Date", "2020-01-01T00:00:00Z", "date"),
       entry("Date", "2023-03-04T05:06:07Z", "date") + entry("SnapshotState", "Finished"),
       "- | - | - | - | 2023-03-04T05:06:07Z | - | false | read"},
      {"a date keeps the seven digits of its fraction",
       entry("Last Backup Date", "2024-05-01T10:20:30.1234567Z", "date"), std::nullopt, std::nullopt,
       "- | - | - | - | 2024-05-01T10:20:30.1234567Z | - | - | unread"},
      {"a finer fraction is cut to the tick", entry("Last Backup Date", "2024-05-01T10:20:30.123456789Z", "date"),
       std::nullopt, std::nullopt, "- | - | - | - | 2024-05-01T10:20:30.1234567Z | - | - | unread"},
      {"the manifest date comes last", std::nullopt, entry("Date", "2020-01-01T00:00:00Z", "date"), entry("Date", "x"),
       "- | - | - | - | 2020-01-01T00:00:00Z | - | - | read"},
      {"an encryption flag that is no boolean", std::nullopt, entry("IsEncrypted", "1", "integer"), std::nullopt,
       "- | - | - | - | - | - | - | read"},
  };
  for (const auto& c : cases) {
    BackupPlists plists;
    // A list the case leaves out stays unset, which is different from an empty dictionary: without
    // a manifest the line ends in "unread", with an empty Lockdown in "read".
    if (c.info) plists.info = dict(*c.info);
    if (c.manifest) plists.manifest = dict(*c.manifest);
    if (c.status) plists.status = dict(*c.status);
    const BackupInfo f = backup_facts(plists);
    EXPECT_EQ(facts_text(f), c.facts) << c.what;
    // One backup's lists cannot settle these fields. The family number and the inferred mark, for
    // example, need the other rows or the folder name and come from assign_backup_families.
    EXPECT_FALSE(f.family || f.ticket || f.allocation || f.sharing || f.newer || f.reason || f.inferred) << c.what;
  }
}

// The array holds a dictionary with a usable name and encryption flag, but only the root value
// counts. Since the root is no dictionary, even manifest_read stays false.
TEST(BackupFacts, AManifestThatIsNoDictionaryGivesNothing) {
  auto array = plist::parse_xml("<plist><array><dict>" + lockdown(entry("DeviceName", "x")) +
                                entry("IsEncrypted", "", "true") + "</dict></array></plist>");
  ASSERT_TRUE(array);
  BackupPlists plists;
  plists.manifest = std::move(*array);
  EXPECT_EQ(facts_text(backup_facts(plists)), "- | - | - | - | - | - | - | unread");
}

// A date entry that exists but lies outside the years 0000 to 9999 ends the search: the date stays
// empty although Status.plist offers a good one. A date stored as text, by contrast, is passed
// over for the next candidate.
TEST(BackupFacts, ADateWithoutAFourDigitYearIsLeftEmpty) {
  auto info = dict(entry("Last Backup Date", "2024-05-01T10:20:30Z", "date"));
  ASSERT_TRUE(info);
  // Counted from 2001, 3e11 seconds reach about the year 11507 and -7e10 go back before year 0.
  // 1e300 is far past what a 64-bit tick count can hold.
  for (double seconds : {3e11, -7e10, 1e300}) {
    BackupPlists plists;
    plists.info = info;
    // The date is overwritten in the parsed value, so no XML text for such a year is needed. The
    // cast is allowed because plists itself is not const, and the key was put in above, so find
    // has an entry to return.
    const_cast<plist::Value*>(plists.info->find("Last Backup Date"))->date = ticks_from_2001_seconds(seconds);
    plists.status = dict(entry("Date", "2023-03-04T05:06:07Z", "date"));
    EXPECT_EQ(backup_facts(plists).date, std::nullopt) << seconds;
  }
}

// Bytes and count are zero because the numbering goes by row order, kind, directness, facts and
// path. Without facts the row's backup stays unset, which is what lets the folder name be tried.
SourceGroup row(std::string path, std::string kind, bool direct = false, std::optional<BackupInfo> facts = {}) {
  return SourceGroup{std::move(path), std::move(kind), 0, 0, direct, std::move(facts)};
}

BackupInfo known(const std::string& identity, std::optional<std::string> device = {}) {
  BackupInfo f;
  f.identity = identity;
  f.device = std::move(device);
  return f;
}

// Numbers are given in the order identities first appear: id40a in row 0 gets 1 and the identifier
// from row 1's folder name gets 2. Later rows with the same identity reuse the number, so rows 2
// and 7 are 1 and row 3 is 2.
TEST(BackupFamilies, NumberDevicesInRowOrderAndInferFromFolderNames) {
  const std::string id = "00008110001a2b3c4d5e6f70";
  const std::string b = "C:\\MobileSync\\Backup\\";
  std::vector<SourceGroup> rows = {
      row(b + "first", "Apple device backups", false, known(id40a)),
      row(b + "00008110-001A2B3C4D5E6F70-20240101-120000", "Apple device backups"),
      row(b + "second", "Apple device backups", false, known(id40a, "Named phone")),
      row(b + "00008110-001A2B3C4D5E6F70", "Apple device backups"),
      row(b + "loose", "Apple device backups", true, known(id40b)),
      row("C:\\Snap\\Versions", "Ostrel snapshot storage", false, known(id40b)),
      row("D:\\" + id40b, "Custom location backups"),
      row(b + id40b, "Apple device backups", false, known(id40a)),
      row(b + "plain-name", "Apple device backups", false, BackupInfo{}),
      row(b + "-20240101-120000", "Apple device backups"),
  };
  // The rows are changed in place. Passing the separator lets Windows paths be split the same way
  // on any platform the test runs on.
  assign_backup_families(rows, '\\');
  // Both a row without facts and a row whose facts carry no number give "-", so the cases where
  // that difference matters check backup itself.
  auto family = [&](std::size_t k) {
    return rows[k].backup && rows[k].backup->family ? std::to_string(*rows[k].backup->family) : "-";
  };
  EXPECT_EQ(family(0), "1");
  // Row 0 has no device name of its own and takes it from row 2, a later row with the same
  // identity.
  EXPECT_EQ(text(rows[0].backup->device), "Named phone");
  EXPECT_EQ(family(1), "2");
  EXPECT_EQ(text(rows[1].backup->identity), id);
  EXPECT_TRUE(rows[1].backup->inferred);
  // The folder name yields the identity alone, lower-cased and without the hyphen or the
  // "-20240101-120000" ending. The other facts stay empty and the manifest counts as unread.
  EXPECT_EQ(facts_text(*rows[1].backup), id + " | - | - | - | - | - | - | unread");
  EXPECT_EQ(family(2), "1");
  EXPECT_EQ(family(3), "2");
  EXPECT_EQ(text(rows[3].backup->identity), id);
  // Row 4 collects loose files and row 5 is snapshot storage, so neither is numbered although both
  // carry the valid identity id40b.
  EXPECT_EQ(family(4), "-");
  EXPECT_EQ(family(5), "-");
  // The folder name is a full identifier, but names are not read for this kind of row, so no facts
  // are created.
  EXPECT_FALSE(rows[6].backup);
  // The folder is named id40b while the facts say id40a. The facts win, and the row is not marked
  // as inferred.
  EXPECT_EQ(family(7), "1");
  EXPECT_EQ(text(rows[7].backup->identity), id40a);
  EXPECT_FALSE(rows[7].backup->inferred);
  EXPECT_EQ(family(8), "-");
  // Once the date and time ending is taken off, nothing is left of this name to serve as an
  // identifier.
  EXPECT_FALSE(rows[9].backup);
}

}  // namespace
}  // namespace sorvane::shortcuts

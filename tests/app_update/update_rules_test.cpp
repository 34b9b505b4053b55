// The update client's rules without a network: versions, placeholders, platform keys, manifests,
// the page's description, progress steps, package kinds and installer arguments.
#include <gtest/gtest.h>

#include "app_update/download.h"
#include "app_update/install.h"
#include "app_update/update_check.h"
#include "app_update/update_commands.h"
#include "app_update/update_fixtures.h"
#include "app_update/update_settings.h"

namespace sorvane::app_update {
namespace {

// Parses a version the test expects to be valid. A bad one is recorded as a failure and replaced
// by a default value so the test goes on; an ASSERT isn't possible in a function that returns a
// value.
SemVer v(const std::string& text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().text;
  return parsed ? *parsed : SemVer{};
}

// The platform is plain data, so the Windows rules can be checked on a Linux build.
const PlatformValues windows_nsis{"windows", "x86_64", "nsis"};

TEST(SemVerTest, parses_the_strict_grammar_and_prints_it_back) {
  // Leading zeros are refused in numbers but allowed where the part isn't a number, as in "0A",
  // and in build metadata, as in "0001". Text must survive parsing and printing unchanged.
  for (const char* ok : {"0.1.0", "1.2.3", "1.0.0-rc.1", "1.0.0+2", "1.0.0-alpha.beta+exp.sha.5114f85", "10.20.30",
                         "1.0.0-0A.is.legal", "1.0.0+0001"}) {
    EXPECT_EQ(v(ok).text(), ok);
  }
  // 18446744073709551616 is 2^64, one more than a 64-bit number holds, and must be refused rather
  // than wrap to 0. "1.2.3-01" fails because a purely numeric pre-release part may not start with
  // a zero.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                          "1.2.3-a..b", "1.2.3-a_b", "18446744073709551616.0.0", " 1.2.3"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(SemVerTest, a_refusal_names_the_actual_problem) {
  // The message names the part in which parsing stopped. "1..3" has an empty minor version, while
  // "1.2" ends before a patch version is reached and gets the general text about the expected
  // form.
  const std::pair<const char*, const char*> cases[] = {
      {"v0.2.0", "unexpected character 'v' in the major version"},
      {" 1.2.3", "unexpected character ' ' in the major version"},
      {"1.2.x", "unexpected character 'x' in the patch version"},
      {"18446744073709551616.0.0", "the major version is larger than 18446744073709551615"},
      {"1.99999999999999999999.0", "the minor version is larger than 18446744073709551615"},
      {"01.2.3", "the major version has a leading zero"},
      {"1.2.03", "the patch version has a leading zero"},
      {"1..3", "the minor version is empty"},
      {"1.2", "expected major.minor.patch"},
      {"1.2.3-01", "bad pre-release"},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = parse_semver(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text, "invalid semantic version \"" + std::string(text) + "\": " + why);
  }
}

// Semantic versioning leaves build metadata out of precedence, but here it breaks ties, so a
// rebuilt release such as 1.0.0+2 counts as newer than 1.0.0+1.
TEST(SemVerTest, orders_releases_by_precedence_then_build_metadata) {
  // Each is strictly below the next.
  const std::vector<std::string> ascending{
      "0.9.9",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "1.0.0+1",          "1.0.0+2",    "1.0.0+10",
      "1.0.0+a",       "1.0.1",       "1.9.0",         "1.10.0",           "2.0.0"};
  // Neighbours are compared in both directions, which also catches a comparison that isn't
  // symmetric. Numeric parts go by value, so beta.2 is below beta.11 and +2 below +10, and a
  // number ranks below a word, so +10 is below +a.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(compare(v(ascending[i]), v(ascending[i + 1])) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(v(ascending[i + 1]), v(ascending[i])) > 0);
  }
  EXPECT_TRUE(compare(v("1.2.3"), v("1.2.3")) == 0);
  EXPECT_TRUE(compare(v("1.2.3-rc.1+b"), v("1.2.3-rc.1+b")) == 0);
}

// Braces may arrive written plainly or percent-encoded, and both forms must give the same URL.
TEST(PlaceholderTest, replaces_encoded_then_plain_forms) {
  struct Case {
    std::string url, version;
    PlatformValues platform;
    std::string expected;
  };
  // The "+" in 1.0.0+1 becomes %2B, since a bare plus in a query is commonly read as a space. A
  // placeholder may occur twice, and a URL without placeholders comes back unchanged.
  const Case cases[] = {
      {"https://h/updates/{{target}}/{{arch}}/{{current_version}}", "1.2.3", windows_nsis,
       "https://h/updates/windows/x86_64/1.2.3"},
      {"https://h/updates/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "1.2.3", windows_nsis,
       "https://h/updates/windows/x86_64/1.2.3"},
      {"https://h/{{current_version}}?b={{bundle_type}}&again={{target}}-{{target}}", "1.0.0+1", windows_nsis,
       "https://h/1.0.0%2B1?b=nsis&again=windows-windows"},
      {"https://h/{{bundle_type}}/{{arch}}", "0.1.0", this_build_platform(), "https://h/deb/x86_64"},
      {"https://h/sorvane-ai/latest.json", "0.1.0", windows_nsis, "https://h/sorvane-ai/latest.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_placeholders(c.url, v(c.version), c.platform), c.expected);
  // Control characters and bytes beyond ASCII are encoded one byte at a time, so a two-byte
  // character gives two escapes.
  EXPECT_EQ(percent_encode_version(std::string("1.0.0+b\x01\x7f\xc3\xa9")), "1.0.0%2Bb%01%7F%C3%A9");
}

// The keys are in order of preference: the one with the package kind first, then the general one.
// An "unknown" kind yields no key of its own, so a manifest is never searched for
// "windows-x86_64-unknown".
TEST(PlatformKeysTest, kind_first_only_when_known) {
  EXPECT_EQ(platform_keys(windows_nsis), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys({"windows", "x86_64", "unknown"}), std::vector<std::string>{"windows-x86_64"});
  EXPECT_EQ(platform_keys(this_build_platform()), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

// A manifest gives `url` and `signature` either at the top level, for whatever platform asks, or
// per platform key under `platforms`. parse_manifest() checks the form and choose_download() then
// picks the entry.
TEST(ManifestTest, reads_both_forms_and_names_the_missing_field) {
  struct Case {
    Json body;
    std::string error;
  };
  // Each body lacks one field, so the message can be tied to it. An array is refused before any
  // field is looked for.
  const Case failures[] = {
      {Json::array(), "the updater response is not a JSON object"},
      {{{"url", "u"}, {"signature", "s"}}, "the `version` field was not set on the updater response"},
      {{{"version", "2.0.0"}, {"signature", "s"}}, "the `url` field was not set on the updater response"},
      {{{"version", "2.0.0"}, {"url", "u"}}, "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : failures) {
    auto m = parse_manifest(c.body);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().text, c.error);
  }
  // The version must have three numbers, so "2.0" fails the whole manifest although its other
  // fields are present.
  EXPECT_FALSE(parse_manifest({{"version", "2.0"}, {"url", "u"}, {"signature", "s"}}));

  auto top = parse_manifest({{"version", "2.0.0"}, {"url", "https://d/p"}, {"signature", "sig"}});
  ASSERT_TRUE(top);
  // The top-level form has no platform entries, so the keys make no difference to the choice.
  auto chosen = choose_download(*top, platform_keys(windows_nsis));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->url, "https://d/p");

  Json platforms = {{"windows-x86_64-nsis", {{"url", "https://d/nsis"}}},  // no signature: passed over
                    {"windows-x86_64", {{"url", "https://d/plain"}, {"signature", "s2"}}},
                    {"linux-x86_64-deb", {{"url", "https://d/deb"}, {"signature", "s3"}}}};
  auto keyed = parse_manifest({{"version", "2.0.0"}, {"platforms", platforms}});
  ASSERT_TRUE(keyed);
  // The first key, windows-x86_64-nsis, has an entry without a signature, so the choice falls
  // through to windows-x86_64 instead of failing.
  EXPECT_EQ(choose_download(*keyed, platform_keys(windows_nsis))->url, "https://d/plain");
  EXPECT_EQ(choose_download(*keyed, platform_keys(this_build_platform()))->url, "https://d/deb");
  // Neither key of this platform is in the manifest. The error lists the keys in the order they
  // were tried, which shows what the manifest would have to contain.
  auto none = choose_download(*keyed, platform_keys({"macos", "aarch64", "app"}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text,
            "None of the fallback platforms `[\"macos-aarch64-app\", \"macos-aarch64\"]` were found in the response "
            "`platforms` object");
}

TEST(UpdateInfoTest, trims_notes_and_passes_the_date_as_written) {
  struct Case {
    Json notes, pub_date;
    Json expected_notes, expected_date;
  };
  // Notes that are empty after trimming become null, and so do absent ones. The characters beyond
  // ASCII at both ends of the third text are trimmed like blanks, while the line break inside
  // stays. A date is passed on if it is text, whatever it says, and a number becomes null.
  const Case cases[] = {
      {"  Fixes\n", "2026-01-02T03:04:05+02:00", "Fixes", "2026-01-02T03:04:05+02:00"},
      {" \n\t\r\n ", "2026-01-02T03:04:05Z", nullptr, "2026-01-02T03:04:05Z"},
      {"\xe3\x80\x80\xc2\xa0\xc2\x85Line one\nline two\xe2\x80\xa8", nullptr, "Line one\nline two", nullptr},
      {nullptr, 1700000000, nullptr, nullptr},
      {"", "not a date but a text", nullptr, "not a date but a text"},
  };
  for (const auto& c : cases) {
    UpdateRecord record;
    record.version = "2.0.0";
    // A null in the table means that the field is left out of the record, not that it is set to
    // null.
    if (!c.notes.is_null()) record.notes = c.notes.get<std::string>();
    record.raw_manifest = {{"version", "2.0.0"}};
    if (!c.pub_date.is_null()) record.raw_manifest["pub_date"] = c.pub_date;
    const Json info = update_info(record);
    // The dumps are compared as text, so the order of the fields counts as well as their values.
    EXPECT_EQ(info.dump(), (Json{{"version", "2.0.0"}, {"notes", c.expected_notes}, {"date", c.expected_date}}).dump());
  }
}

TEST(ContentLengthTest, accepts_only_an_unsigned_decimal) {
  struct Case {
    const char* value;
    std::optional<uint64_t> expected;
  };
  // One leading plus is accepted, but a sign alone, a leading blank or trailing bytes are not.
  // 18446744073709551615 is the largest 64-bit value, and the next number gives no value instead
  // of wrapping to 0.
  const Case cases[] = {{"100000", 100000},
                        {"+5", 5},
                        {"0", 0},
                        {"abc", std::nullopt},
                        {"-5", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {" 5", std::nullopt},
                        {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", std::nullopt},
                        {"5\x80", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(net::parse_content_length(c.value), c.expected) << c.value;
}

// Plays a download of `size` bytes arriving in pieces of `chunk` and returns the byte counts at
// which a progress event was due. The last piece may be shorter: 100,000 bytes in pieces of 16,384
// end with one of 1,696.
std::vector<uint64_t> events_for(uint64_t chunk, uint64_t size, std::optional<uint64_t> total) {
  ProgressSteps steps;
  std::vector<uint64_t> at;
  for (uint64_t done = 0; done < size; done += chunk) {
    auto payload = steps.add(std::min(chunk, size - done), total);
    if (!payload) continue;
    // An unknown total is passed on as null, not as 0 or as a missing field.
    EXPECT_EQ((*payload)["total"], total ? Json(*total) : Json(nullptr));
    at.push_back((*payload)["downloaded"].get<uint64_t>());
  }
  return at;
}

TEST(ProgressStepsTest, every_262144_bytes_and_at_a_known_total) {
  // 100,000 bytes are less than one step of 262,144, so the sole event comes from reaching the
  // known total. Without a total there is none, as the next check shows.
  EXPECT_EQ(events_for(16384, 100'000, 100'000), std::vector<uint64_t>{100'000});
  EXPECT_EQ(events_for(16384, 100'000, std::nullopt), std::vector<uint64_t>{});
  // 1,048,576 is four steps exactly. The last step and the total fall together and must give one
  // event, not two.
  EXPECT_EQ(events_for(16384, 1'048'576, 1'048'576), (std::vector<uint64_t>{262'144, 524'288, 786'432, 1'048'576}));
  // Events fall on piece boundaries: with pieces of 100,000 the first step is passed at 300,000
  // and the second at 600,000. The body ends at 700,000, before a third step, and with no total
  // there is no closing event.
  EXPECT_EQ(events_for(100'000, 700'000, std::nullopt), (std::vector<uint64_t>{300'000, 600'000}));
  // A total that the body never reaches gives only the steps.
  EXPECT_EQ(events_for(262'144, 524'288, 10'000'000), (std::vector<uint64_t>{262'144, 524'288}));
}

// Gives each test an empty folder for building archives. SetUp and TearDown run around every test,
// so nothing is carried over.
class PackageTest : public ::testing::Test {
 protected:
  std::filesystem::path scratch_ = std::filesystem::temp_directory_path() / ("sv-pkg-" + std::to_string(getpid()));
  void SetUp() override { std::filesystem::create_directories(scratch_); }
  void TearDown() override { std::filesystem::remove_all(scratch_); }
};

TEST_F(PackageTest, recognised_by_first_bytes_and_each_system_takes_its_own_installers) {
  const std::string elf = testing::fake_installer_bytes();
  // The literal is split because a hex escape takes in following hex digits, and the "E" of "ELF"
  // is one.
  ASSERT_TRUE(
      elf.starts_with("\x7f"
                      "ELF"));
  const std::string mz = "MZ\x90\x00 windows program";
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";
  const std::string invalid = "invalid updater binary format";
  const std::string not_found = "binary for the current target not found in the archive";
  struct Case {
    std::string package;
    PackageKind kind;
    std::string on_linux;  // the installer's bytes, or the failure text
    std::string on_windows;
  };
  // Bare packages are told apart by their first bytes, and "PK" alone isn't enough to count as a
  // ZIP. In an archive Linux takes the entry that is an ELF program, whatever its name, while
  // Windows looks for .exe or .msi in either letter case. With both present, as in the second
  // archive, the .exe that comes first is used.
  const Case cases[] = {
      {elf, PackageKind::executable, elf, invalid},
      {mz, PackageKind::windows_executable, invalid, mz},
      {msi, PackageKind::windows_installer, invalid, msi},
      {"M", PackageKind::unknown, invalid, invalid},
      {"", PackageKind::unknown, invalid, invalid},
      {"PKnot a zip", PackageKind::unknown, invalid, invalid},
      {testing::zip_archive(scratch_, {{"README.txt", "read me"}, {"setup.exe", mz}, {"installer", elf}}),
       PackageKind::zip, elf, mz},
      {testing::zip_archive(scratch_, {{"setup.exe", mz}, {"setup.msi", msi}}), PackageKind::zip, not_found, mz},
      {testing::zip_archive(scratch_, {{"notes.txt", "2.0"}, {"Setup.MSI", msi}}), PackageKind::zip, not_found, msi},
      // Windows goes by the entry's name, and the entry must then be an installer.
      {testing::zip_archive(scratch_, {{"setup.exe", "not a program"}, {"other.msi", msi}}), PackageKind::zip,
       not_found, invalid},
      {testing::zip_archive(scratch_, {{"installer", elf}}), PackageKind::zip, elf, not_found},
  };
  // Folds a result into one text, the installer's bytes or the error, so a table row needs one
  // column for each system.
  auto result = [](const platform::Result<Installer>& r) { return r ? r->bytes : r.error().text; };
  for (const auto& c : cases) {
    EXPECT_EQ(package_kind(c.package), c.kind);
    // The way of starting the installer is a parameter, so the rules of both systems are checked
    // in one run for every package.
    EXPECT_EQ(result(installer_of(c.package, 64 * 1024 * 1024, platform::InstallerStart::executable)), c.on_linux);
    EXPECT_EQ(result(installer_of(c.package, 64 * 1024 * 1024, platform::InstallerStart::windows_shell)), c.on_windows);
  }
}

// Windows takes one command line instead of a list of arguments, so these cases check the quoting
// as well as the switches.
TEST(WindowsInstallerStartTest, nsis_starts_itself_and_msi_goes_through_msiexec) {
  const std::vector<std::string> args{"--flag", "a b", "C:\\dir\\"};
  // An argument is quoted if it contains a blank, so "a b" gets quotes and --flag does not. For
  // msiexec the arguments sit inside a quoted property, where inner quotes are doubled: "a b"
  // becomes ""a b"". With a system root the full path of msiexec.exe is used, otherwise its bare
  // name; an .exe installer is started from its own path either way.
  const struct {
    PackageKind kind;
    std::string path;
    bool relaunch;
    std::optional<std::string> root;
    ShellStart expected;
  } cases[] = {
      {PackageKind::windows_executable, "C:\\T\\setup.exe", false, "C:\\Windows", {"C:\\T\\setup.exe", "/P /UPDATE"}},
      {PackageKind::windows_executable,
       "C:\\T\\setup.exe",
       true,
       std::nullopt,
       {"C:\\T\\setup.exe", "/P /UPDATE /R /ARGS --flag \"a b\" C:\\dir\\"}},
      {PackageKind::windows_installer,
       "C:\\T\\x.msi",
       false,
       std::nullopt,
       {"msiexec.exe", "/i C:\\T\\x.msi /passive /promptrestart"}},
      {PackageKind::windows_installer,
       "C:\\My Temp\\x.msi",
       true,
       "C:\\Windows",
       {"C:\\Windows\\System32\\msiexec.exe",
        "/i \"C:\\My Temp\\x.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag \"\"a b\"\" "
        "C:\\dir\\\""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows_installer_start(c.kind, c.path, c.relaunch, args, c.root), c.expected) << c.path;
}

// Each argument stays its own list element, so blanks, semicolons and quotes need no escaping.
// Without a relaunch the application's arguments are left out, as nothing would receive them.
TEST(InstallerArgumentsTest, relaunch_adds_the_applications_arguments_one_each) {
  EXPECT_EQ(installer_arguments(false, {"--flag"}), (std::vector<std::string>{"/P", "/UPDATE"}));
  EXPECT_EQ(installer_arguments(true, {"--flag", "a b; rm -rf ~", "\"q\""}),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--flag", "a b; rm -rf ~", "\"q\""}));
}

TEST(UpdaterSettingsTest, refuses_endpoints_that_are_not_https) {
  auto ok = read_updater_settings({{"endpoints", {"https://h/sorvane-ai/latest.json"}}, {"pubkey", "k"}}, v("0.1.0"),
                                  this_build_platform());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->endpoints.size(), 1u);
  // The settings don't mention the signed version, so this checks the default: it is required
  // unless turned off.
  EXPECT_TRUE(ok->require_signed_version);
  // One plain http endpoint is enough for the settings to be refused as a whole, so no updater can
  // be set up with it.
  auto refused = read_updater_settings({{"endpoints", {"http://h/latest.json"}}}, v("0.1.0"), this_build_platform());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace
}  // namespace sorvane::app_update

namespace sorvane::app_update {
namespace {

TEST(UpdateCommandArgsTest, download_and_install_need_a_version_text) {
  UpdateSlots slots;
  // Both commands share the rule for `version`, so they run through the same checks. The argument
  // must be present and must be text: the number 2 is refused, not converted.
  for (auto decode : {decode_download_app_update, decode_install_app_update}) {
    EXPECT_THROW(decode(ArgReader("download_app_update", Json::object()), slots), InvalidArgs);
    EXPECT_THROW(decode(ArgReader("download_app_update", Json{{"version", 2}}), slots), InvalidArgs);
    EXPECT_TRUE(decode(ArgReader("download_app_update", Json{{"version", "2.0.0"}}), slots));
  }
  // The check takes no arguments, so an empty object is enough.
  EXPECT_TRUE(decode_check_app_update(ArgReader("check_app_update", Json::object()), slots));
}

// The addresses are compared, not the contents. The commands must work on the same slots, or an
// install couldn't find what a download kept and the permit wouldn't keep two of them apart.
TEST(UpdateCommandArgsTest, the_services_are_bound_to_the_given_slots) {
  UpdateSlots slots;
  OperationFlags flags;
  const UpdateServices bound = services_for(slots, flags);
  EXPECT_EQ(bound.permit, &slots.in_progress);
  EXPECT_EQ(bound.kept, &slots.kept);
  EXPECT_EQ(bound.operation_running, &flags.operation_running);
  const auto rows = commands(slots);
  ASSERT_EQ(rows.size(), 3u);
  // The commands are registered to run as tasks.
  for (const auto& row : rows) EXPECT_EQ(row.run, Run::task) << row.name;
}

}  // namespace
}  // namespace sorvane::app_update

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crash_reporting/minidump_processor.h"
#include "crash_reporting/minidump_reader.h"
#include "crash_reporting/minidump_writer.h"
#include "crash_reporting/process_minidump.h"
#include "crash_reporting/process_reader.h"
#include "support/minidump_fixtures.h"
#include "support/temp_tree.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

using namespace testing::crash_dump;

std::optional<CrashDetails> details_of(const std::string& dump, std::vector<std::string>* warnings = nullptr) {
  std::vector<std::string> ignored;
  return crash_details(std::span(reinterpret_cast<const uint8_t*>(dump.data()), dump.size()),
                       warnings ? *warnings : ignored);
}

json frame_addresses(const CrashDetails& d) {
  json out = json::array();
  for (const auto& f : d.stacktrace["frames"]) out.push_back(f["instruction_addr"]);
  return out;
}

TEST(Minidump, CrashingThreadFramesImagesAndReason) {
  const auto details = details_of(write_minidump(fixture()));
  ASSERT_TRUE(details);
  EXPECT_EQ(details->reason, "SIGSEGV / SEGV_MAPERR");
  EXPECT_EQ(frame_addresses(*details), json({"0x403000", "0x402000", "0x7f0000001234", "0x401000"}));
  ASSERT_EQ(details->images.size(), 2u);
  EXPECT_EQ(details->images[0], json({{"type", "symbolic"},
                                      {"name", "sorvane"},
                                      {"image_addr", "0x400000"},
                                      {"image_size", 0x10000},
                                      {"id", "04030201-0605-0807-090a-0b0c0d0e0f10"},
                                      {"code_id", "0102030405060708090a0b0c0d0e0f1011121314"},
                                      {"debug_file", "sorvane"},
                                      {"image_vmaddr", "0x0"}}));
  EXPECT_EQ(details->images[1]["name"], "libc.so.6");
  EXPECT_EQ(details->images[1]["id"], "ddccbbaa-0000-0000-0000-000000000000");
  EXPECT_FALSE(details->images[1].contains("arch"));
}

TEST(Minidump, ByteSwappedTwinReadsTheSame) {
  // The twin comes from a big-endian process: its stack words are big-endian too.
  MinidumpContents big = fixture();
  for (auto& thread : big.threads)
    for (std::size_t i = 0; i + 8 <= thread.stack.size(); i += 8) std::reverse(&thread.stack[i], &thread.stack[i + 8]);
  const std::string twin = write_minidump(big, true);
  ASSERT_EQ(twin.substr(0, 4), "PMDM");
  const auto straight = details_of(write_minidump(fixture()));
  const auto swapped = details_of(twin);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->reason, straight->reason);
  EXPECT_EQ(swapped->stacktrace, straight->stacktrace);
  EXPECT_EQ(swapped->images, straight->images);
}

TEST(Minidump, BrokenHeadersGiveNoDetails) {
  const std::string good = write_minidump(fixture());
  auto with = [&](std::size_t at, uint32_t value) {
    std::string copy = good;
    std::memcpy(copy.data() + at, &value, 4);
    return copy;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"31 bytes", good.substr(0, 31)},
      {"signature", with(0, 0x504D444E)},
      {"version", with(4, 0xA794)},
      {"directory past the end", with(12, static_cast<uint32_t>(good.size() - 8))},
      {"stream count past the end", with(8, 1000)},
      {"entry past the end", with(32 + 4, static_cast<uint32_t>(good.size()))},
      {"truncated file", good.substr(0, good.size() - 16)},
  };
  for (const auto& [name, dump] : cases) EXPECT_FALSE(details_of(dump)) << name;
  // Only the low half of the version is tested.
  EXPECT_TRUE(details_of(with(4, 0x1234A793)));
}

TEST(Minidump, LaterDuplicateStreamWinsWithOneWarning) {
  MinidumpContents c = fixture();
  c.raw_streams = {{15, "first"}, {15, "second"}, {0x47670009, "a"}, {0x47670009, "b"}};
  std::vector<std::string> warnings;
  ASSERT_TRUE(details_of(write_minidump(c), &warnings));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("Minidump contains multiple streams of type MiscInfoStream")) << warnings[0];
  EXPECT_NE(warnings[0].find("using entry 6"), std::string::npos) << warnings[0];
  EXPECT_TRUE(warnings[1].starts_with("Minidump contains multiple streams of unknown type 1197932553")) << warnings[1];

  // A later, empty thread list replaces the real one: no crashing thread, no details.
  c.raw_streams = {{3, std::string(4, '\0')}};
  warnings.clear();
  EXPECT_FALSE(details_of(write_minidump(c), &warnings));
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(Minidump, EmptyUnusedEntriesAreNoDuplicates) {
  MinidumpContents c = fixture();
  c.exception.reset();  // leaves an unused entry of type 0 and size 0
  c.raw_streams = {{0, ""}};
  std::vector<std::string> warnings;
  const auto details = details_of(write_minidump(c), &warnings);
  EXPECT_TRUE(warnings.empty());
  // Without an exception record the first thread is taken, and the reason is the generic one.
  ASSERT_TRUE(details);
  EXPECT_EQ(details->reason, "Native crash");
  EXPECT_EQ(frame_addresses(*details), json({"0x400050"}));
}

TEST(Minidump, FramesOutsideEveryModuleAreLeftOut) {
  MinidumpContents c = fixture();
  c.threads[1].rip = 0x10;  // a call through a null function pointer
  auto details = details_of(write_minidump(c));
  ASSERT_TRUE(details);
  EXPECT_EQ(frame_addresses(*details), json({"0x403000", "0x402000", "0x7f0000001234"}));

  c.threads[1].stack.assign(0x1000, '\x55');  // garbage: neither frame pointers nor return addresses
  c.threads[1].gp[5] = 0;
  details = details_of(write_minidump(c));
  ASSERT_TRUE(details);
  EXPECT_TRUE(details->stacktrace.is_null());
  EXPECT_EQ(details->images.size(), 2u);
}

TEST(Minidump, SelfReferencingFramePointerEnds) {
  MinidumpContents c = fixture();
  put64(c.threads[1].stack, stack_start + 0x10, stack_start + 0x10);
  const auto details = details_of(write_minidump(c));
  ASSERT_TRUE(details);
  EXPECT_LE(details->stacktrace["frames"].size(), max_walked_frames);
}

std::optional<ProcessState> state_of(const std::string& dump) {
  std::vector<std::string> warnings;
  const auto reader =
      MinidumpReader::open(std::span(reinterpret_cast<const uint8_t*>(dump.data()), dump.size()), warnings);
  if (!reader) return std::nullopt;
  return process_dump(*reader);
}

// Module records that all point at one record would cost a copy each: 100 modules sharing 64 KiB
// ask for 6.4 MB from a file of about 80 KB. What the modules read is charged to a budget of the
// file's size, and a dump past it is worked out no further.
TEST(Minidump, SharedRecordsPastTheFilesSizeGiveNoDetails) {
  using testing::SharedRecord;
  for (const auto what : {SharedRecord::name, SharedRecord::elf_build_id, SharedRecord::pdb70}) {
    SCOPED_TRACE(static_cast<int>(what));
    const std::string dump = testing::shared_record_dump(what, 100, 64 * 1024);
    EXPECT_LT(dump.size(), 100'000u);
    EXPECT_FALSE(state_of(dump));
    EXPECT_FALSE(details_of(dump));
    // A few modules sharing a small record stay inside the budget and read as any others.
    const auto few = state_of(testing::shared_record_dump(what, 3, 16));
    ASSERT_TRUE(few);
    ASSERT_EQ(few->modules.size(), 3u);
    for (const auto& module : few->modules) {
      EXPECT_EQ(module.path, what == SharedRecord::name ? "AAAAAAAA" : "m");
      EXPECT_EQ(module.debug_id.empty(), what == SharedRecord::name);
    }
  }
}

TEST(Minidump, CrashReasonNames) {
  struct Case {
    uint32_t platform, code, flags;
    uint64_t info0;
    const char* name;
  };
  const Case cases[] = {
      {minidump::platform_windows_nt, 0xC0000005, 0, 0, "EXCEPTION_ACCESS_VIOLATION_READ"},
      {minidump::platform_windows_nt, 0xC0000005, 0, 1, "EXCEPTION_ACCESS_VIOLATION_WRITE"},
      {minidump::platform_windows_nt, 0xC0000005, 0, 8, "EXCEPTION_ACCESS_VIOLATION_EXEC"},
      {minidump::platform_windows_nt, 0xC00000FD, 0, 0, "EXCEPTION_STACK_OVERFLOW"},
      {minidump::platform_windows_nt, 0xE0000001, 0, 0, "0xe0000001"},
      {minidump::platform_linux, 11, 2, 0, "SIGSEGV / SEGV_ACCERR"},
      {minidump::platform_linux, 6, 0, 0, "SIGABRT"},
      {minidump::platform_linux, 8, 1, 0, "SIGFPE / FPE_INTDIV"},
  };
  for (const auto& c : cases) EXPECT_EQ(crash_reason_name(c.platform, c.code, c.flags, c.info0), c.name);
}

TEST(ProcessMinidump, SetsTheOneExceptionAndDropsTheDump) {
  sorvane::testing::TempTree tree;
  const std::string good = tree.file("crash.dmp", write_minidump(fixture()));
  const std::string junk = tree.file("junk.dmp", std::string(31, 'M'));
  const std::string shared =
      tree.file("shared.dmp", testing::shared_record_dump(testing::SharedRecord::name, 100, 64 * 1024));
  const json client_images = json::array({{{"type", "symbolic"}, {"name", "from-client"}}});
  for (const std::string& path : {good, junk, shared, tree.path("missing.dmp"), tree.file("empty.dmp", "")}) {
    SCOPED_TRACE(path);
    Scope scope;
    scope.add_attachment({path, "application/octet-stream", "event.minidump", "MDMP"});
    process_minidump(scope, path);
    EXPECT_TRUE(scope.attachments().empty());
    json event = {{"exception", {{"values", json::array({{{"type", "old"}}, {{"type", "older"}}})}}},
                  {"debug_meta", {{"images", client_images}}}};
    scope.apply(event);
    const json& values = event["exception"]["values"];
    ASSERT_EQ(values.size(), 1u);
    if (path == good) {
      EXPECT_EQ(values[0]["type"], "SIGSEGV / SEGV_MAPERR");
      EXPECT_EQ(values[0]["stacktrace"]["frames"].size(), 4u);
      EXPECT_EQ(event["debug_meta"]["images"].size(), 2u);
    } else {
      EXPECT_EQ(values[0], json({{"type", "Native crash"}}));
      EXPECT_EQ(event["debug_meta"]["images"], client_images);
    }
  }
}

// Memory that runs out while the dump is worked out costs the details, never the event.
TEST(ProcessMinidump, AFailureWhileReadingStillSendsTheEvent) {
  sorvane::testing::TempTree tree;
  const std::string good = tree.file("crash.dmp", write_minidump(fixture()));
  Scope scope;
  process_minidump(scope, good, [](std::span<const uint8_t>, std::vector<std::string>&) -> std::optional<CrashDetails> {
    throw std::bad_alloc();
  });
  json event = {{"exception", {{"values", json::array({{{"type", "old"}}})}}}};
  scope.apply(event);
  EXPECT_EQ(event["exception"]["values"], json::array({{{"type", "Native crash"}}}));
}

}  // namespace
}  // namespace sorvane::crash_reporting

namespace sorvane::crash_reporting {
namespace {

TEST(ProcessMaps, ModulesSpanTheirFilesMappings) {
  const std::string maps =
      "55d0c0000000-55d0c0001000 r--p 00000000 08:01 123 /home/alice/my app/sorvane\n"
      "55d0c0001000-55d0c0005000 r-xp 00001000 08:01 123 /home/alice/my app/sorvane\n"
      "55d0c0005000-55d0c0006000 rw-p 00005000 08:01 123 /home/alice/my app/sorvane\n"
      "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0 [heap]\n"
      "7f0000000000-7f0000002000 r-xp 00002000 08:01 456 /usr/lib/libonly-tail.so\n"
      "7f1000000000-7f1000010000 r-xp 00000000 08:01 789 /usr/lib/libc.so.6\n"
      "7f2000000000-7f2000001000 rw-p 00000000 00:00 0\n"
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n"
      "7ffd00100000-7ffd00102000 r-xp 00000000 00:00 0 [vdso]\n";
  const auto parsed = parse_maps(maps);
  ASSERT_EQ(parsed.size(), 9u);
  EXPECT_EQ(parsed[0].path, "/home/alice/my app/sorvane");
  EXPECT_TRUE(parsed[1].executable);
  EXPECT_FALSE(parsed[2].executable);
  EXPECT_EQ(parsed[6].path, "");
  EXPECT_EQ(parsed[7].path, "[stack]");
  const auto modules = modules_from_maps(parsed);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].path, "/home/alice/my app/sorvane");
  EXPECT_EQ(modules[0].base, 0x55d0c0000000u);
  EXPECT_EQ(modules[0].size, 0x6000u);
  EXPECT_EQ(modules[1].path, "/usr/lib/libc.so.6");
  EXPECT_EQ(modules[1].size, 0x10000u);
}

}  // namespace
}  // namespace sorvane::crash_reporting

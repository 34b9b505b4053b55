// The storage-shortcut commands end to end through sorvane-invoke: the channel argument of
// backup_review as the bridge decodes it.
#include <gtest/gtest.h>

#include <string>

#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

// Sends backup_review one bad channel argument after another and compares the full error text of
// each answer. The handle must be a number from 1 to 4294967295: 0 and 4294967296 are refused, as
// is an object with an extra key. The last case passes decoding and fails later, because no folder
// was scanned. The index of a case serves as its request id, and each wait keeps the answers in
// that order.
TEST(ShortcutCommands, BackupReviewNeedsAChannelAndSendsNothingOnIt) {
  TempTree home;
  const std::string prefix = "invalid args `initial` for command `backup_review`: ";
  const struct {
    HJson args;
    std::string error;
  } cases[] = {
      {HJson::object(), prefix + "command backup_review missing required key initial"},
      {{{"initial", nullptr}}, prefix + "invalid type: null, expected a channel"},
      {{{"initial", "1"}}, prefix + "invalid type: string \"1\", expected a channel"},
      {{{"initial", {{"channel", 0}}}},
       prefix + "invalid value: {\"channel\":0}, expected a channel {\"channel\": handle}"},
      {{{"initial", {{"channel", 4294967296u}}}},
       prefix + "invalid value: {\"channel\":4294967296}, expected a channel {\"channel\": handle}"},
      {{{"initial", {{"channel", 1}, {"id", 2}}}},
       prefix + "invalid value: {\"channel\":1,\"id\":2}, expected a channel {\"channel\": handle}"},
      // A well-formed channel gets past the arguments to the review itself.
      {{{"initial", {{"channel", 4294967295u}}}}, "Scan a folder first"},
  };
  std::vector<HJson> input;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    input.push_back({{"id", i}, {"cmd", "backup_review"}, {"args", cases[i].args}});
    input.push_back({{"wait", i}});
  }
  const auto lines = run_harness(home.root(), input);
  // Exactly one line per case means that nothing was sent on a channel, not even for the accepted
  // handle.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(lines[i], (HJson{{"id", i}, {"err", cases[i].error}})) << lines[i].dump();
}

}  // namespace
}  // namespace sorvane::testing

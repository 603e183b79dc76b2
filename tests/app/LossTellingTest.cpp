// Lines lost to a file that cannot be written (an error that does not pass) are told in a
// bounded way: a few entries naming them, then the total in one entry when the loss is over.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/EventLog.h"
#include "support/ReceptionHarness.h"

namespace {

// A refused line sends the rest of its protocol to the fallback file; with the fallback a
// folder, the lines have nowhere to go and are lost, as these cases need.
void MakeTheFallbackUnusable(ReceptionHarness& h) {
  std::filesystem::create_directory(h.app->RecoverFilePath());
}

std::vector<std::string> Repeated(const std::string& text, std::size_t n) {
  return std::vector<std::string>(n, text);
}

struct LossCase {
  const char* name;
  std::size_t lost;       // lines printed while the file refuses
  bool oneDrain;          // all in one drain, or a drain each
  const char* total;      // the entry that ends the loss ("" none)
};

class LossTellingTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossTellingTest, AtMostTenEntriesNameLostLinesAndTheEndGivesTheTotal) {
  const LossCase& c = GetParam();
  ReceptionHarness h;
  MakeTheFallbackUnusable(h);
  h.app->OnOnline();
  h.Receive("05,1,001\r\n");
  h.Files().failPathsContaining = "/data/05/";  // permission refused: the lines are lost
  std::string lines;
  for (std::size_t i = 0; i < c.lost; ++i) {
    const std::string line = "05,1," + std::to_string(i + 2) + "\r\n";
    if (c.oneDrain) {
      lines += line;
    } else {
      h.Receive(line);
    }
  }
  if (c.oneDrain) h.Receive(lines);
  h.Files().failPathsContaining.clear();
  h.Receive("05,EOP\r\n");  // written again: the loss is over

  const std::string file = "05/05052100.TXT";
  std::vector<std::string> want = {"Online", "Started writing " + file};
  const auto named = Repeated("Output error in " + file,
                              std::min<std::size_t>(c.lost, EventLog::kMaxLostLineEntries));
  want.insert(want.end(), named.begin(), named.end());
  if (*c.total != '\0') want.push_back(c.total);
  want.push_back("Finished writing " + file);
  EXPECT_EQ(h.Log(), want);
  EXPECT_EQ(h.DataFile(file), "05,1,001\r\n05,EOP\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Losses, LossTellingTest,
    ::testing::Values(LossCase{"FewEachNamed", 3, false, ""},
                      LossCase{"TenEachNamed", 10, false, ""},
                      LossCase{"ElevenLineByLine", 11, false, "Output lost in 05/05052100.TXT (11 lines)"},
                      LossCase{"ManyInOneDrain", 1500, true, "Output lost in 05/05052100.TXT (1,500 lines)"}),
    [](const ::testing::TestParamInfo<LossCase>& lossCase) {
      return std::string(lossCase.param.name);
    });

// A new protocol ends the loss of the one before: its total is told, and the new protocol's
// losses are named afresh.
TEST(LossTelling, ANewProtocolEndsTheLossAndNamesItsOwnLossesAfresh) {
  ReceptionHarness h;
  MakeTheFallbackUnusable(h);
  h.app->OnOnline();
  h.Receive("05,1,001\r\n");
  h.Files().failPathsContaining = "/data/05/";
  std::string lines;
  for (int i = 0; i < 12; ++i) lines += "05,1,00" + std::to_string(i) + "\r\n";
  h.Receive(lines + "05,EOP\r\n");
  h.Files().failPathsContaining.clear();
  h.Receive("03,1,001\r\n");
  h.Files().failPathsContaining = "/data/03/";
  h.Receive("03,1,002\r\n");
  const std::vector<std::string> log = h.Log();
  std::vector<std::string> want = {"Online", "Started writing 05/05052100.TXT"};
  const auto named05 = Repeated("Output error in 05/05052100.TXT", EventLog::kMaxLostLineEntries);
  want.insert(want.end(), named05.begin(), named05.end());
  want.push_back("Finished writing 05/05052100.TXT");
  want.push_back("Output lost in 05/05052100.TXT (13 lines)");
  want.push_back("Started writing 03/03052100.TXT");
  want.push_back("Output error in 03/03052100.TXT");
  EXPECT_EQ(log, want);
}

}  // namespace

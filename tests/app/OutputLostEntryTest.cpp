// Lines that did not fit the full output backlog: the event log says how many were lost for
// which file, once the file is written again or at the stop that gives up on them.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/AppFixture.h"
#include "output/COutputQueue.h"
#include "support/LogEntries.h"
#include "support/FaultyFileSystem.h"

namespace {

namespace fs = std::filesystem;

using Fate = COutputQueue::Fate;

// The application online on a data folder whose protocol 05 file exists; the folder 05 can
// be made read-only (its files refuse to open) while the event log beside it stays writable.
class OutputLostEntryTest : public ::testing::Test {
 protected:
  OutputLostEntryTest() {
    p.files = &m_files;
    (void)p.posix.MakeDirectory(DataDir());
    (void)p.posix.MakeDirectory(DataDir() + "05");
    WriteFileBytes(File(), "");
    p.WriteProfile("[Data]\nDir=" + DataDir() + "\n");
    m_app = p.MakeApp();
    m_app->InitInstance("");
    m_app->OnOnline();
  }

  [[nodiscard]] std::string DataDir() const { return p.dir / "data/"; }
  [[nodiscard]] std::string File() const { return DataDir() + "05/05052100.TXT"; }
  [[nodiscard]] std::vector<std::string> Log() const { return LogEntries(DataDir() + "QUORVIX.LOG"); }

  // The file cannot be written (an error that passes), its lines fill the backlog, and
  // `dropped` lines more do not fit.
  void FillTheBacklog(int dropped) {
    m_files.failPathsContaining = "/data/05/";
    m_files.error = EROFS;
    COutputQueue& queue = m_app->OutputQueue();
    // The backlog's bound counts its bookkeeping too: four units a little under a quarter
    // fill it, and a line more does not fit.
    const std::string quarter(Quarter(), 'x');
    for (int i = 0; i < 4; ++i) ASSERT_EQ(queue.Append(File(), quarter, true, false), Fate::kWaiting);
    for (int i = 0; i < dropped; ++i) {
      ASSERT_EQ(queue.Append(File(), "05,1,002\r\n", true, false), Fate::kDropped);
    }
  }

  static std::size_t Quarter() { return COutputQueue::kMaxWaitingBytes / 4 - 4096; }

  AppFixture p;
  FaultyFileSystem m_files{p.posix};
  std::unique_ptr<CQuorvixApp> m_app;
};

TEST_F(OutputLostEntryTest, TheFileWrittenAgainLogsHowManyLinesDidNotFit) {
  FillTheBacklog(3);
  m_files.failPathsContaining.clear();
  m_app->RetryBacklog();
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Output error in 05/05052100.TXT",
                                             "Output resumed in 05/05052100.TXT",
                                             "Output lost in 05/05052100.TXT (3 lines)"}));
  EXPECT_EQ(fs::file_size(File()), 4 * Quarter()) << "what fitted is filed";
  EXPECT_FALSE(m_app->HasBacklog());
}

TEST_F(OutputLostEntryTest, AStopWithTheFileStillRefusedLogsHowManyLinesDidNotFit) {
  FillTheBacklog(1);
  m_app->OnOffline();
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Output error in 05/05052100.TXT", "Offline",
                                             "Output saved in QUORVIX-19960521-140233-05-05052100.TXT",
                                             "Output lost in 05/05052100.TXT (1 line)"}));
  ASSERT_EQ(p.ui.messages.size(), 1u);
  EXPECT_EQ(p.ui.messages[0].text,
            "4 lines could not be written to " + File() + "; they were saved in " +
                p.dir / "config/QUORVIX-19960521-140233-05-05052100.TXT" + ". 1 line for " + File() +
                " did not fit the backlog and are lost.");
  EXPECT_FALSE(m_app->HasBacklog());
}

// The drop is told once, when it begins (a fault change), not with each line it drops.
TEST_F(OutputLostEntryTest, TheDropIsToldOnceWhenItBegins) {
  FillTheBacklog(0);
  const std::size_t before = p.ui.faultChanges.size();
  COutputQueue& queue = m_app->OutputQueue();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(queue.Append(File(), "05,1,002\r\n", true, false), Fate::kDropped);
  ASSERT_EQ(p.ui.faultChanges.size(), before + 1);
  EXPECT_NE(p.ui.faultChanges.back().find("4 lines waiting, 1 line lost (the backlog is full)"),
            std::string::npos)
      << p.ui.faultChanges.back();
  EXPECT_NE(p.ui.fault.find("50 lines lost"), std::string::npos) << "the figures are shown";
}

// A file whose backlog overflowed and that is then gone for good: what did not fit is counted
// with what was lost, in the total when the loss is over.
TEST_F(OutputLostEntryTest, AFileLostAfterItsBacklogOverflowedCountsWhatDidNotFit) {
  FillTheBacklog(3);
  m_files.error = EACCES;  // an error that does not pass
  m_app->RetryBacklog();
  m_app->OutputQueue().ClearLosses();
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 7u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[1], "Output error in 05/05052100.TXT");
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(log[i], "Output error in 05/05052100.TXT");
  EXPECT_EQ(log[6], "Output lost in 05/05052100.TXT (7 lines)");
  EXPECT_FALSE(m_app->HasBacklog());
}

}  // namespace

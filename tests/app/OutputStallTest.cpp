// A data disk that stops answering the writer thread: nothing is shown until the stall is
// told, it is told once and its answer once, the log holds both, and every line reaches its
// file once and in order; Offline during the stall saves what waits beside the profile.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "output/COutputQueue.h"
#include "platform/DiskWriter.h"
#include "support/AppFixture.h"
#include "support/GatedFileSystem.h"
#include "support/LogEntries.h"

namespace {

using namespace std::chrono_literals;
using Fate = COutputQueue::Fate;

// Runs the application over a DiskWriter whose file systems share one gate, so a test can hold the
// writer's calls with Shut and let them go with Answered while its own thread goes on.
class OutputStallTest : public ::testing::Test {
 protected:
  OutputStallTest() {
    (void)p.posix.MakeDirectory(DataDir());
    (void)p.posix.MakeDirectory(DataDir() + "05");
    WriteFileBytes(File(), "");
    p.WriteProfile("[Data]\nDir=" + DataDir() + "\n");
    p.files = &m_writer;
    m_app = p.MakeApp();
    m_app->InitInstance("");
    m_app->OnOnline();
  }
  // The gate opens first, since a call still held there would keep the writer from finishing.
  ~OutputStallTest() override {
    m_gate.Open();
    m_app.reset();
  }

  [[nodiscard]] std::string DataDir() const { return p.dir / "data/"; }
  [[nodiscard]] std::string File() const { return DataDir() + "05/05052100.TXT"; }
  [[nodiscard]] std::vector<std::string> Log() const {
    return LogEntries(DataDir() + "QUORVIX.LOG");
  }
  // The text joins m_lines whatever the fate, so m_lines is what the file must hold once nothing
  // waits.
  Fate Line(int n) {
    const std::string text = "05,1," + std::to_string(n) + "\r\n";
    m_lines += text;
    return m_app->OutputQueue().Append(File(), text, true, false);
  }
  void Answered() {
    m_gate.Open();
    ASSERT_TRUE(m_writer.WaitForAnswer(DiskWriter::Clock::now() + 10s));
  }

  AppFixture p;
  Gate m_gate;
  // Declared after p and m_gate, which its file systems refer to, so it is destroyed before them.
  DiskWriter m_writer{[this] { return std::make_unique<GatedFileSystem>(p.posix, m_gate); },
                      100ms};
  std::unique_ptr<CQuorvixApp> m_app;
  std::string m_lines;
};

TEST_F(OutputStallTest, TheStallIsToldOnceAndItsAnswerOnceAndEveryLineIsFiledOnce) {
  ASSERT_EQ(Line(1), Fate::kWritten);
  m_gate.Shut({"write", "sync"});
  for (int n = 2; n <= 4; ++n) EXPECT_EQ(Line(n), Fate::kWaiting);
  m_app->RetryBacklog();
  EXPECT_EQ(p.ui.fault, "") << "a call not yet 10 s old shows nothing";

  // The test reports the stall itself, so it need not last 10 real seconds.
  m_app->NoteOutputStalled(File());
  const std::string stalled =
      "Output stalled: " + File() + " has not answered for 10 s; 3 lines waiting";
  EXPECT_EQ(p.ui.fault, stalled);
  for (int n = 5; n <= 6; ++n) EXPECT_EQ(Line(n), Fate::kWaiting);
  m_app->RetryBacklog();
  EXPECT_EQ(p.ui.faultChanges, std::vector<std::string>{stalled}) << "told once";

  Answered();
  // The backlog's retry comes first and writes what waited: the answer still tells it.
  m_app->RetryBacklog();
  EXPECT_FALSE(m_app->HasBacklog());
  // The backlog is already empty here, yet the notice counts the 5 lines, 2 to 6, that waited.
  m_app->NoteOutputAnswered(File(), 183);
  EXPECT_EQ(p.ui.notices, std::vector<std::string>{"Output answered: " + File() +
                                                   " after 183 s; 5 lines waiting"});
  EXPECT_EQ(p.ui.fault, "");
  EXPECT_FALSE(m_app->HasBacklog());
  EXPECT_EQ(ReadFileBytes(File()), m_lines);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Output error in 05/05052100.TXT",
                                             "Output stalled in 05/05052100.TXT",
                                             "Output resumed in 05/05052100.TXT",
                                             "Output answered in 05/05052100.TXT"}));
}

TEST_F(OutputStallTest, OfflineDuringAStallSavesWhatWaitsBesideTheProfileAndWritesNothingTwice) {
  ASSERT_EQ(Line(1), Fate::kWritten);
  // Copied now, because each further Line call makes m_lines longer.
  const std::string filed = m_lines;
  // The config folder lies outside the data folder named here, so the save can be written while
  // the gate is shut.
  m_gate.Shut({"write", "sync"}, DataDir());
  for (int n = 2; n <= 4; ++n) EXPECT_EQ(Line(n), Fate::kWaiting);
  int waited = 0;
  m_app->SetDiskWait([&] { ++waited; },
                     [&] { EXPECT_TRUE(m_writer.OpenSecondLane()); });
  m_app->OnOffline();
  EXPECT_EQ(waited, 1);
  ASSERT_FALSE(p.ui.messages.empty());
  EXPECT_EQ(p.ui.messages.front().text,
            "3 lines could not be written to " + File() + "; they were saved in " +
                p.dir / "config/QUORVIX-19960521-140233-05-05052100.TXT.");
  EXPECT_EQ(ReadFileBytes(p.dir / "config/QUORVIX-19960521-140233-05-05052100.TXT"),
            m_lines.substr(filed.size()));

  // The held write must be let go before the file is read, or the check could not show that it
  // left nothing behind.
  Answered();
  EXPECT_EQ(ReadFileBytes(File()), filed) << "what the unanswered write did is taken back";
}

}  // namespace

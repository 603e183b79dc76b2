// A stop with lines or log entries still waiting for the disk: where they went is said and
// logged, what could not be saved is a non-zero exit status with the power-fail keys kept, and
// the count of waiting lines beside the profile lets the start after a kill say what may be lost.
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/CQuorvixDoc.h"
#include "support/AppFixture.h"
#include "support/LogEntries.h"

namespace {

// Refuses every call on paths that contain one of `refused` (an outage of those places).
class RefusingFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    if (Refuses(path)) return nullptr;
    return target().Open(path, mode);
  }
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside, std::string& tempPath) override {
    if (Refuses(beside)) return nullptr;
    return target().CreateTemporary(beside, tempPath);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return !Refuses(to) && target().Rename(from, to);
  }
  bool MakeDirectory(const std::string& path) override {
    return !Refuses(path) && target().MakeDirectory(path);
  }
  int LastError() const override { return m_bRefused ? error : FileSystemWrapper::LastError(); }

  std::vector<std::string> refused;
  int error = EROFS;

 private:
  bool Refuses(const std::string& path) {
    m_bRefused = false;
    for (const std::string& text : refused) {
      if (path.find(text) != std::string::npos) m_bRefused = true;
    }
    return m_bRefused;
  }
  bool m_bRefused = false;
};

class StopTest : public ::testing::Test {
 protected:
  StopTest() {
    p.files = &m_files;
    (void)p.posix.MakeDirectory(DataDir());
    p.WriteProfile("[Data]\nDir=" + DataDir() + "\n[OutputSettings]\nOut5=0\n");
    m_app = Start();
    m_app->OnOnline();
  }
  std::unique_ptr<CQuorvixApp> Start() {
    auto app = p.MakeApp();
    app->InitInstance("");
    return app;
  }
  // The protocol's first line is filed; then the data folder refuses and `lines` more wait,
  // and a second later the backlog is retried.
  void LinesWait(int lines) {
    Feed("05,1,001\r\n");
    m_files.refused.push_back("/data/05/");
    for (int i = 0; i < lines; ++i) Feed("05,1,00" + std::to_string(i + 2) + "\r\n");
    NextSecond();
    m_app->RetryBacklog();
  }
  void NextSecond() {
    LocalTime now = p.clock.Now();
    ++now.second;
    p.clock.Set(now);
  }
  void Feed(std::string line) { m_app->GetDocument().ProcessLine(line); }
  [[nodiscard]] std::string DataDir() const { return p.dir / "data/"; }
  [[nodiscard]] std::string File() const { return DataDir() + "05/05052100.TXT"; }
  [[nodiscard]] std::string Config() const { return p.dir / "config/"; }
  [[nodiscard]] std::string CountFile() const { return Config() + CQuorvixApp::kWaitingCountName; }
  [[nodiscard]] std::vector<std::string> Log() const { return LogEntries(DataDir() + "QUORVIX.LOG"); }
  [[nodiscard]] std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : p.ui.messages) texts.push_back(m.text);
    return texts;
  }

  AppFixture p;
  RefusingFileSystem m_files{p.posix};
  std::unique_ptr<CQuorvixApp> m_app;
};

TEST_F(StopTest, WhereTheSpillWentIsLoggedAndTheStopIsClean) {
  LinesWait(3);
  EXPECT_EQ(ReadFileBytes(CountFile()), "3\n");
  EXPECT_EQ(m_app->ExitInstance(0), 0);
  const std::string saved = "QUORVIX-19960521-140234-05-05052100.TXT";
  EXPECT_EQ(ReadFileBytes(Config() + saved), "05,1,002\r\n05,1,003\r\n05,1,004\r\n");
  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Output saved in " + saved);
  EXPECT_FALSE(FileExists(CountFile())) << "nothing waits any more";
  EXPECT_NE(p.ProfileText().find("Recover=0"), std::string::npos);
}

// The profile's folder refuses the spill too: the lines are lost, said and logged, the stop
// ends with status 3, the power-fail keys name the file, and the next start says what was lost.
TEST_F(StopTest, ASpillThatCannotBeMadeIsExitStatusThreeAndTheNextStartSaysSo) {
  LinesWait(4);
  m_files.refused.push_back("/config/QUORVIX-");
  EXPECT_EQ(m_app->ExitInstance(0), CQuorvixApp::kExitNotSaved);
  EXPECT_EQ(Messages().back(), "4 lines could not be written to " + File() + " and are lost.");
  EXPECT_EQ(Log().back(), "Output lost in 05/05052100.TXT (4 lines)");
  const std::string profile = p.ProfileText();
  EXPECT_NE(profile.find("Recover=1"), std::string::npos) << profile;
  EXPECT_NE(profile.find("LastFile=" + File()), std::string::npos) << profile;
  EXPECT_EQ(ReadFileBytes(CountFile()), "4\n");
  m_app.reset();

  m_files.refused.clear();
  p.ui.messages.clear();
  auto next = Start();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{
                "4 lines waited for the disk when Quorvix Monitor last ended; they may be lost."});
  EXPECT_FALSE(FileExists(CountFile()));
  EXPECT_TRUE(next->IsRecovering());
}

// A kill leaves the count as it was at most a second before; the next start tells it once.
TEST_F(StopTest, TheCountOfWaitingLinesFollowsAtMostOnceASecondAndIsRemovedWhenNothingWaits) {
  Feed("05,1,001\r\n");
  m_files.refused.push_back("/data/05/");
  Feed("05,1,002\r\n");
  EXPECT_EQ(ReadFileBytes(CountFile()), "1\n") << "the first line that waits";
  Feed("05,1,003\r\n");
  Feed("05,1,100\r\n");
  Feed("05,1,101\r\n");
  EXPECT_EQ(ReadFileBytes(CountFile()), "1\n") << "within the same second";
  NextSecond();
  m_app->RetryBacklog();  // the disk still refuses: the count catches up
  EXPECT_EQ(ReadFileBytes(CountFile()), "4\n");
  m_files.refused.clear();
  m_app->RetryBacklog();
  EXPECT_FALSE(FileExists(CountFile()));
  EXPECT_EQ(ReadFileBytes(File()), "05,1,001\r\n05,1,002\r\n05,1,003\r\n05,1,100\r\n05,1,101\r\n");
}

TEST_F(StopTest, ACountLeftByAKillIsToldAtTheNextStart) {
  LinesWait(5);
  m_app.reset();  // no stop: as a kill, the lines were only in memory
  m_files.refused.clear();
  p.ui.messages.clear();
  auto next = Start();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{
                "5 lines waited for the disk when Quorvix Monitor last ended; they may be lost."});
  EXPECT_FALSE(FileExists(CountFile()));
}

// Log entries that still wait at a stop go beside the profile in the log's own format.
TEST_F(StopTest, LogEntriesStillWaitingAtAStopGoWithTheSpill) {
  Feed("05,1,001\r\n");
  m_files.refused.push_back("/data/QUORVIX.LOG");
  m_app->OnOffline();
  EXPECT_EQ(m_app->ExitInstance(0), 0);
  const std::string saved = Config() + "QUORVIX-19960521-140233-QUORVIX.LOG";
  EXPECT_EQ(LogEntries(saved), (std::vector<std::string>{"Offline"}));
  EXPECT_EQ(Messages().back(), "1 log entry could not be written to " + DataDir() +
                                   "QUORVIX.LOG; they were saved in " + saved + ".");
}

TEST_F(StopTest, LogEntriesThatCannotBeSavedEitherAreExitStatusThree) {
  Feed("05,1,001\r\n");
  m_files.refused = {"/data/QUORVIX.LOG", "/config/QUORVIX-"};
  m_app->OnOffline();
  EXPECT_EQ(m_app->ExitInstance(0), CQuorvixApp::kExitNotSaved);
  EXPECT_EQ(Messages().back(),
            "1 log entry could not be written to " + DataDir() + "QUORVIX.LOG and are lost.");
}

}  // namespace

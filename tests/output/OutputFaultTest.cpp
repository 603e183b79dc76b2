// Faults of the output disk while the counter prints: what waits, what is logged, what the
// user is shown, and where left-over lines go.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/OutputFileNames.h"
#include "support/ReceptionHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlain5 = "05/05052100.TXT";

class OutputFault : public ::testing::Test {
 protected:
  void SetUp() override {
    h.app->OnOnline();
    h.Receive("05,1,001\r\n");
  }
  [[nodiscard]] std::vector<std::string> LogAfterStart() {
    std::vector<std::string> log = h.Log();
    log.erase(log.begin(), log.begin() + 2);  // Online, Started writing
    return log;
  }
  ReceptionHarness h;
};

TEST_F(OutputFault, ADiskFullInMidProtocolLogsItsStartAndEndAndLosesNothing) {
  h.Files().failWritesWith = ENOSPC;
  h.Receive("05,1,002\r\n");
  h.Receive("05,1,003\r\n05,1,004\r\n");
  EXPECT_TRUE(BytesEqual("05,1,001\r\n", h.DataFile(kPlain5)));
  // The log is on the same disk: its entry waits too.
  EXPECT_EQ(h.ui.fault, "Output error in " + h.DataDir() + kPlain5 +
                            ": No space left on device; 3 lines waiting | Event log " +
                            h.DataDir() + "QUORVIX.LOG cannot be written: No space left on "
                            "device; 1 entry waiting");
  h.app->RetryBacklog();  // the second's retry while it lasts
  h.Files().failWritesWith = 0;
  h.app->RetryBacklog();
  EXPECT_TRUE(BytesEqual("05,1,001\r\n05,1,002\r\n05,1,003\r\n05,1,004\r\n", h.DataFile(kPlain5)));
  h.Receive("05,EOP\r\n");
  EXPECT_EQ(LogAfterStart(),
            (std::vector<std::string>{std::string("Output error in ") + kPlain5,
                                      std::string("Output resumed in ") + kPlain5,
                                      std::string("Finished writing ") + kPlain5}));
  EXPECT_EQ(h.ui.fault, "");
  EXPECT_EQ(h.ui.faultChanges.size(), 2u) << "shown once when it began, cleared once";
}

TEST_F(OutputFault, TheNextProtocolWaitsForARemountedDiskToo) {
  h.Files().failOpensWith = EROFS;
  h.Receive("05,1,002\r\n05,EOP\r\n");
  h.Receive("05,2,001\r\n05,EOP\r\n");
  h.Files().failOpensWith = 0;
  h.app->RetryBacklog();
  EXPECT_TRUE(BytesEqual("05,1,001\r\n05,1,002\r\n05,EOP\r\n", h.DataFile(kPlain5)));
  EXPECT_TRUE(BytesEqual("05,2,001\r\n05,EOP\r\n", h.DataFile("05/05052101.TXT")));
  EXPECT_FALSE(h.app->HasBacklog());
}

// The lines that were tried are lost, an entry each; the rest of the protocol goes to the
// fallback file, and the fault says why until a protocol is filed as ever again.
TEST_F(OutputFault, AFileThatIsGoneLosesTheLinesTriedAndTheRestGoToTheFallback) {
  ASSERT_EQ(::unlink((h.DataDir() + kPlain5).c_str()), 0);
  h.Receive("05,1,002\r\n05,1,003\r\n");
  EXPECT_EQ(LogAfterStart(), (std::vector<std::string>{std::string("Output error in ") + kPlain5,
                                                       std::string("Output error in ") + kPlain5,
                                                       "Started writing ~/RECOVER.TXT"}));
  EXPECT_FALSE(h.app->HasBacklog());
  EXPECT_EQ(h.ui.fault, "Filing into ~/RECOVER.TXT: cannot write " + h.DataDir() + kPlain5 +
                            ": No such file or directory");
  h.Receive("05,1,004\r\n05,EOP\r\n");
  EXPECT_TRUE(BytesEqual("05,1,004\r\n05,EOP\r\n", ReadFileBytes(h.app->RecoverFilePath())));
  EXPECT_EQ(LogAfterStart().back(), "Finished writing ~/RECOVER.TXT");
  EXPECT_FALSE(FileExists(h.DataDir() + kPlain5));
  h.Receive("05,2,001\r\n");
  EXPECT_EQ(h.ui.fault, "");
}

TEST_F(OutputFault, OfflineWithLinesWaitingSavesThemBesideTheProfileAndSaysWhere) {
  h.Files().failWritesWith = ENOSPC;
  h.Receive("05,1,002\r\n05,1,003\r\n");
  h.Files().failWritesWith = 0;
  h.Files().failPathsContaining = "data/05/";  // still refused at the last try
  h.Files().error = EROFS;
  h.app->OnOffline();
  ASSERT_FALSE(h.ui.messages.empty());
  const std::string saved = h.DataDir() + "../QUORVIX-19960521-140233-05-05052100.TXT";
  EXPECT_EQ(h.ui.messages.back().text,
            "2 lines could not be written to " + h.DataDir() + kPlain5 +
                "; they were saved in " + fs::path(saved).lexically_normal().string() + ".");
  EXPECT_TRUE(BytesEqual("05,1,002\r\n05,1,003\r\n", ReadFileBytes(fs::path(saved).lexically_normal())));
  EXPECT_FALSE(h.app->HasBacklog());
}

TEST_F(OutputFault, AMissingDataSubfolderFallsBackAndSaysSo) {
  h.Receive("05,EOP\r\n");
  h.Files().failMakeDirectory = true;
  h.Receive("03,1,001\r\n");
  EXPECT_EQ(h.ui.fault, "Filing into ~/RECOVER.TXT: cannot make " + h.DataDir() +
                            "03/: Permission denied");
  h.Receive("03,EOP\r\n");
  h.Files().failMakeDirectory = false;
  h.Receive("03,1,001\r\n");
  EXPECT_EQ(h.ui.fault, "");
}

TEST_F(OutputFault, AProfileThatCannotBeWrittenIsShownUntilItCanBe) {
  h.Files().failRename = true;
  h.Receive("05,EOP\r\n");  // the keys are reset at the new document
  EXPECT_EQ(h.ui.fault.rfind("Profile ", 0), 0u) << h.ui.fault;
  EXPECT_NE(h.ui.fault.find("cannot be written"), std::string::npos) << h.ui.fault;
  h.Files().failRename = false;
  h.Receive("05,1,001\r\n");
  EXPECT_EQ(h.ui.fault, "");
}

// The data directory removed in mid-protocol and made again: the lines of the running
// protocol are lost (one entry each), the next protocol goes to the fallback file and says
// so, and the log is made again once its folder is back, with every entry that waited.
TEST_F(OutputFault, ADataDirectoryRemovedAndMadeAgainGetsItsLogBack) {
  fs::remove_all(h.DataDir());
  h.Receive("05,1,002\r\n05,EOP\r\n");
  h.Receive("05,2,001\r\n");
  EXPECT_EQ(h.ui.fault.find("Filing into ~/RECOVER.TXT: cannot make " + h.DataDir() +
                            "05/: No such file or directory"),
            0u)
      << h.ui.fault;
  EXPECT_NE(h.ui.fault.find("Event log " + h.DataDir() + "QUORVIX.LOG cannot be written"),
            std::string::npos)
      << h.ui.fault;
  EXPECT_TRUE(BytesEqual("05,2,001\r\n", ReadFileBytes(h.app->RecoverFilePath())));

  fs::create_directories(h.DataDir());
  h.app->RetryBacklog();
  EXPECT_EQ(h.Log(), (std::vector<std::string>{std::string("Output error in ") + kPlain5,
                                               std::string("Output error in ") + kPlain5,
                                               std::string("Finished writing ") + kPlain5,
                                               "Started writing ~/RECOVER.TXT"}))
      << "the log is made again and holds what waited, in order";
  EXPECT_EQ(h.ui.fault.find("Event log"), std::string::npos) << h.ui.fault;
}

}  // namespace

// ---- Names held for files that wait, and no name left ----

struct WaitCase {
  const char* label;
  int error;                 // what the disk answers while the files cannot be made
  const char* protocol;      // the number's two characters
  const char* firstName;     // the first file of the outage
  const char* secondName;    // the next one of the same number
  const char* thirdName;     // the first one after the outage
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.label; }

class HeldNameTest : public OutputFault, public ::testing::WithParamInterface<WaitCase> {};

// Two protocols of one number while their files cannot be made: each holds its own name, and
// when the disk answers each file holds its own protocol, whole and in order.
TEST_P(HeldNameTest, TwoProtocolsOfOneNumberWaitingGetTwoFiles) {
  const WaitCase& c = GetParam();
  const std::string p = c.protocol;
  h.Receive("05,EOP\r\n");
  h.app->OnIdle();
  h.Files().failOpensWith = c.error;
  h.Files().failWritesWith = c.error == ENOSPC ? ENOSPC : 0;
  h.Receive(p + ",1,001\r\n" + p + ",1,002\r\n" + p + ",EOP\r\n");
  h.app->OnIdle();
  h.Receive(p + ",2,001\r\n" + p + ",EOP\r\n");
  h.app->OnIdle();
  h.app->RetryBacklog();
  h.Files().failOpensWith = 0;
  h.Files().failWritesWith = 0;
  h.app->RetryBacklog();
  h.Receive(p + ",3,001\r\n");
  EXPECT_FALSE(h.app->HasBacklog());
  EXPECT_TRUE(BytesEqual(p + ",1,001\r\n" + p + ",1,002\r\n" + p + ",EOP\r\n", h.DataFile(c.firstName)));
  EXPECT_TRUE(BytesEqual(p + ",2,001\r\n" + p + ",EOP\r\n", h.DataFile(c.secondName)));
  // The next protocol passes over both names.
  EXPECT_TRUE(BytesEqual(p + ",3,001\r\n", h.DataFile(c.thirdName)));
  EXPECT_FALSE(FileExists(h.app->RecoverFilePath()));
}

INSTANTIATE_TEST_SUITE_P(
    Outages, HeldNameTest,
    ::testing::Values(
        WaitCase{"ReadOnly", EROFS, "05", "05/05052101.TXT", "05/05052102.TXT", "05/05052103.TXT"},
        WaitCase{"ReadOnlyFolderMissing", EROFS, "03", "03/03052100.TXT", "03/03052101.TXT",
                 "03/03052102.TXT"},
        WaitCase{"NoInodes", ENOSPC, "05", "05/05052101.TXT", "05/05052102.TXT", "05/05052103.TXT"},
        WaitCase{"NoInodesFolderMissing", ENOSPC, "03", "03/03052100.TXT", "03/03052101.TXT",
                 "03/03052102.TXT"}),
    [](const auto& tc) { return std::string(tc.param.label); });

// The 101st protocol of a number in a day goes to the fallback file, and the fault says so;
// no file of the day is written into.
TEST_F(OutputFault, NoNameLeftForTheDayFilesIntoTheFallbackAndSaysSo) {
  h.Receive("05,EOP\r\n");
  h.app->OnIdle();
  for (int n = 1; n < 100; ++n) {
    WriteFileBytes(h.DataDir() + "05/050521" + (n < 10 ? "0" : "") + std::to_string(n) + ".TXT", "keep");
  }
  h.Receive("05,2,001\r\n05,2,002\r\n");
  EXPECT_EQ(h.ui.fault, "Filing into ~/RECOVER.TXT: no name left today in " + h.DataDir() +
                            "05/ (100 used)");
  h.Receive("05,EOP\r\n");
  h.app->OnIdle();
  EXPECT_TRUE(BytesEqual("05,2,001\r\n05,2,002\r\n05,EOP\r\n", ReadFileBytes(h.app->RecoverFilePath())));
  EXPECT_EQ(h.DataFile("05/05052199.TXT"), "keep");
  EXPECT_EQ(LogAfterStart(), (std::vector<std::string>{std::string("Finished writing ") + kPlain5,
                                                       "Started writing ~/RECOVER.TXT",
                                                       "Finished writing ~/RECOVER.TXT"}));
  // Another number is filed as ever, and the fault is over.
  h.Receive("03,1,001\r\n");
  EXPECT_EQ(h.ui.fault, "");
  EXPECT_TRUE(BytesEqual("03,1,001\r\n", h.DataFile("03/03052100.TXT")));
}

// Garbage between protocols (lines without a number, lines that show nothing, ends of
// protocol) goes to the fallback file and uses none of the day's names.
TEST_F(OutputFault, GarbageUsesNoNameOfTheDay) {
  h.Receive("05,EOP\r\n");
  h.app->OnIdle();
  for (int i = 0; i < 150; ++i) {
    h.Receive("\x0c\r\n#%&/()=?\r\nEOP\r\n");
    h.app->OnIdle();
    h.Receive(" \xfe\xff\r\n-1!EOP\r\n");
    h.app->OnIdle();
  }
  h.Receive("05,2,001\r\n");
  EXPECT_EQ(NamesIn(h.DataDir() + "05"), (std::vector<std::string>{"05052100.TXT", "05052101.TXT"}));
  EXPECT_TRUE(BytesEqual("05,2,001\r\n", h.DataFile("05/05052101.TXT")));
  std::string garbage;
  for (int i = 0; i < 150; ++i) garbage += "#%&/()=?\r\nEOP\r\n";
  EXPECT_TRUE(BytesEqual(garbage, ReadFileBytes(h.app->RecoverFilePath())));
}

// ---- Another program on the same data folder while the disk is read-only ----

namespace {

// Another program's protocol, as it made it on the disk.
constexpr const char* kOthers = "05,9,999\r\n05,EOP\r\n";

struct SharedFolderCase {
  const char* label;
  int othersFirst;     // the sequence numbers another program makes while the disk is read-only
  int othersCount;
  bool endBeforeAnswer;  // the protocols end before the disk answers
  const char* firstFile;   // where this program's first protocol of the outage goes
  const char* secondFile;  // and its second
  const char* nextFile;    // the first protocol after the outage
};

void PrintTo(const SharedFolderCase& c, std::ostream* os) { *os << c.label; }

std::string Sequence(int n) {
  return std::string("05/050521") + (n < 10 ? "0" : "") + std::to_string(n) + ".TXT";
}

class SharedFolderTest : public OutputFault,
                         public ::testing::WithParamInterface<SharedFolderCase> {};

// Two protocols wait for a read-only disk under the names 01 and 02; another program makes
// files of some of those names meanwhile. When the disk answers, no file of the other program
// is written into: each protocol of this one is in a file of its own, whole and in order, the
// log and the power-fail keys name the file really written, and a protocol that starts later
// passes over every name used.
TEST_P(SharedFolderTest, AWaitingFileWhoseNameAnotherProgramTookGoesToTheNextFreeName) {
  const SharedFolderCase& c = GetParam();
  h.Receive("05,EOP\r\n");
  h.app->OnIdle();
  h.Files().failOpensWith = EROFS;
  const std::string first = "05,1,001\r\n05,1,002\r\n05,EOP\r\n";
  const std::string secondHead = "05,2,001\r\n05,2,002\r\n";
  const std::string secondTail = "05,2,003\r\n05,EOP\r\n";
  h.Receive(first);
  h.app->OnIdle();
  h.Receive(secondHead + (c.endBeforeAnswer ? secondTail : ""));
  h.app->OnIdle();
  for (int n = c.othersFirst; n < c.othersFirst + c.othersCount; ++n) {
    WriteFileBytes(h.DataDir() + Sequence(n), kOthers);
  }
  h.app->RetryBacklog();
  h.Files().failOpensWith = 0;
  h.app->RetryBacklog();
  const std::string second = h.DataDir() + c.secondFile;
  if (!c.endBeforeAnswer) {
    // The protocol still runs: the keys and the status bar name its file now that it is on
    // the disk.
    EXPECT_EQ(h.app->PowerFailFile(), second);
    EXPECT_EQ(h.ui.panes[1], std::string(FileNameOf(second)));
    EXPECT_EQ(h.app->Profile().GetString("PowRec", "Recover", ""), "1");
    h.Receive(secondTail);
    h.app->OnIdle();
  }
  EXPECT_FALSE(h.app->HasBacklog());
  EXPECT_EQ(h.ui.fault, "");
  for (int n = c.othersFirst; n < c.othersFirst + c.othersCount; ++n) {
    EXPECT_TRUE(BytesEqual(kOthers, h.DataFile(Sequence(n)))) << Sequence(n);
  }
  EXPECT_TRUE(BytesEqual(first, h.DataFile(c.firstFile)));
  EXPECT_TRUE(BytesEqual(secondHead + secondTail, h.DataFile(c.secondFile)));
  // The keys never name a file of the other program's.
  EXPECT_EQ(h.app->Profile().GetString("PowRec", "Recover", ""), "0");
  const std::vector<std::string> log = LogAfterStart();
  const auto has = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
  };
  EXPECT_TRUE(has(std::string("Started writing ") + c.firstFile)) << ::testing::PrintToString(log);
  EXPECT_TRUE(has(std::string("Started writing ") + c.secondFile)) << ::testing::PrintToString(log);
  EXPECT_TRUE(has(std::string("Output resumed in ") + c.secondFile)) << ::testing::PrintToString(log);
  if (!c.endBeforeAnswer) {
    EXPECT_EQ(log.back(), std::string("Finished writing ") + c.secondFile);
  }
  h.Receive("05,3,001\r\n");
  EXPECT_EQ(h.Doc().m_szPath, h.DataDir() + c.nextFile);
  EXPECT_FALSE(FileExists(h.app->RecoverFilePath()));
}

INSTANTIATE_TEST_SUITE_P(
    AnotherProgram, SharedFolderTest,
    ::testing::Values(
        // The other program took the first name: it moves past the name the second holds.
        SharedFolderCase{"FirstNameTaken", 1, 1, true, "05/05052103.TXT", "05/05052102.TXT",
                         "05/05052104.TXT"},
        // It took the second: the first keeps its name.
        SharedFolderCase{"SecondNameTaken", 2, 1, true, "05/05052101.TXT", "05/05052103.TXT",
                         "05/05052104.TXT"},
        // It took both and more: each goes past all of them, in order.
        SharedFolderCase{"BothAndMoreTaken", 1, 4, true, "05/05052105.TXT", "05/05052106.TXT",
                         "05/05052107.TXT"},
        // The second protocol still runs when the disk answers: its later lines follow it.
        SharedFolderCase{"TakenWhileTheProtocolRuns", 2, 1, false, "05/05052101.TXT",
                         "05/05052103.TXT", "05/05052104.TXT"}),
    [](const auto& tc) { return std::string(tc.param.label); });

// The other program took every name left of the day: the protocol goes to the fallback file,
// and the fault says so.
TEST_F(OutputFault, AWaitingFileWithNoNameLeftGoesToTheFallbackFile) {
  h.Receive("05,EOP\r\n");
  h.app->OnIdle();
  h.Files().failOpensWith = EROFS;
  h.Receive("05,2,001\r\n05,2,002\r\n");
  for (int n = 1; n < 100; ++n) WriteFileBytes(h.DataDir() + Sequence(n), kOthers);
  h.Files().failOpensWith = 0;
  h.app->RetryBacklog();
  EXPECT_EQ(h.ui.fault, "Filing into ~/RECOVER.TXT: no name left today in " + h.DataDir() +
                            "05/ (100 used)");
  h.Receive("05,2,003\r\n05,EOP\r\n");
  h.app->OnIdle();
  EXPECT_TRUE(BytesEqual("05,2,001\r\n05,2,002\r\n05,2,003\r\n05,EOP\r\n",
                         ReadFileBytes(h.app->RecoverFilePath())));
  for (int n = 1; n < 100; ++n) EXPECT_TRUE(BytesEqual(kOthers, h.DataFile(Sequence(n)))) << n;
  const std::vector<std::string> log = LogAfterStart();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back(), "Finished writing ~/RECOVER.TXT");
  EXPECT_NE(std::find(log.begin(), log.end(), "Started writing ~/RECOVER.TXT"), log.end());
}

// Stopped while the disk is still read-only and nothing can be saved: the keys are not left
// naming the other program's file of the name this program had chosen.
TEST_F(OutputFault, AStopThatCannotSaveAWaitingFileDoesNotNameAnotherProgramsFile) {
  h.Receive("05,EOP\r\n");
  h.app->OnIdle();
  // The chosen name, and the file beside the profile its lines would be saved in.
  h.Files().failPathsContaining = "05052101";
  h.Files().error = EROFS;
  h.Receive("05,2,001\r\n05,2,002\r\n");
  WriteFileBytes(h.DataDir() + Sequence(1), kOthers);
  h.app->OnOffline();
  ASSERT_FALSE(h.ui.messages.empty());
  EXPECT_NE(h.ui.messages.back().text.find("and are lost"), std::string::npos)
      << h.ui.messages.back().text;
  EXPECT_NE(h.app->PowerFailFile(), h.DataDir() + Sequence(1));
  EXPECT_TRUE(BytesEqual(kOthers, h.DataFile(Sequence(1))));
}

}  // namespace

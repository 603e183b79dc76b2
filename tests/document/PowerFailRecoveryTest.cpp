#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/DocumentTestFixture.h"

namespace {

// The document made at start-up after a power failure, once the first idle step has gone
// online (the application then clears its flag; the document keeps resuming).
class PowerFailRecoveryTest : public DocumentTest {
 protected:
  void StartRecovering(const std::string& lastFile) {
    if (!lastFile.empty()) (void)App().Profile().WriteString("PowRec", "LastFile", lastFile);
    (void)App().Profile().WriteInt("PowRec", "Recover", 1);
    Start(/*recovering=*/true);
    App().EditSettings()->m_bRecover = 0;
  }

  // The interrupted protocol 3's file, as the power failure left it.
  std::string InterruptedFile(const std::string& bytes) {
    std::filesystem::create_directory(m_dataDir + "03");
    const std::string path = m_dataDir + "03/03052100.TXT";
    WriteFileBytes(path, bytes);
    return path;
  }
};

TEST_F(PowerFailRecoveryTest, TheNewDocumentCarriesTheRecoveryMark) {
  StartRecovering(InterruptedFile(""));
  ASSERT_EQ(Doc().GetLineCount(), 1);
  EXPECT_EQ(Doc().GetLine(0), "POWERFAIL RECOVERY\t");
  EXPECT_EQ(Doc().m_bRecovering, 1);
}

struct ResumeCase {
  const char* label;
  int format;
  std::string header;
  int terminator;
  std::vector<std::string> lines;
  std::string appended;
};

class ResumeTest : public PowerFailRecoveryTest,
                   public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, AppendsTheMarkTheHeaderAndTheLinesToTheInterruptedFile) {
  const ResumeCase& c = GetParam();
  App().EditSettings()->m_nOutFormat[4] = static_cast<std::int16_t>(c.format);
  App().EditSettings()->m_szHeader[static_cast<std::size_t>(c.format)] = c.header;
  App().EditSettings()->m_nTerminator[static_cast<std::size_t>(c.format)] = static_cast<std::int16_t>(c.terminator);
  const std::string path = InterruptedFile("03,1,2\r\n03,2,");
  StartRecovering(path);

  // The interrupted protocol was 3; the new line's number 5 chooses the format.
  FeedAll(c.lines);
  EXPECT_TRUE(BytesEqual("03,1,2\r\n03,2," + c.appended, ReadFileBytes(path)));
  EXPECT_FALSE(FileExists(m_dataDir + "05"));
  EXPECT_EQ(Doc().m_szPath, path);
  EXPECT_EQ(Doc().GetLine(0), "POWERFAIL RECOVERY\t" + c.header);
  EXPECT_EQ(Pane(1), "03052100.TXT");
  EXPECT_EQ(Pane(2), "P:05");
  EXPECT_EQ(LastFile(), path);
  EXPECT_EQ(Recover(), 1);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 03/03052100.TXT",
                                                  "Finished writing 03/03052100.TXT"}));

  App().OnIdle();
  EXPECT_EQ(Doc().GetLine(0), "");
  EXPECT_EQ(Doc().m_bRecovering, 0);
  EXPECT_EQ(Recover(), 0);
  EXPECT_EQ(LastFile(), App().RecoverFilePath());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ResumeTest,
    ::testing::Values(
        ResumeCase{"Plain", 0, "Head", 0, {"05,1,2\r\n", "EOP\r\n"},
                   "POWERFAIL RECOVERY\tHead\r\n05,1,2\r\nEOP\r\n"},
        ResumeCase{"ExcelEmptyHeader", 1, "", 1, {"05,1,2\r\n", "EOP\r\n"},
                   "POWERFAIL RECOVERY\t\r05\t1\t2\rEOP\r"},
        ResumeCase{"MultiCalcWritesNoHeader", 2, "ignored", 0, {"05,1,12,3,100,0\r\n", "EOP\r\n"},
                   FromHex("00 00 0C 00 00 00 00 00 00 00 C8 42 01 00 00 FF 00 00 C8 42"
                           "00 00 20 41 01 00 00 FF 01 00 00 FF 00 00 00 00 03 00 00 00")}),
    CaseLabel<ResumeCase>);

// The file a recovery continues is gone: its first line is an output error, and the protocol
// goes on in the fallback file; the missing file is not made again.
TEST_F(PowerFailRecoveryTest, AMissingLastFileIsNotCreatedAndTheProtocolGoesToTheFallback) {
  const std::string gone = m_dataDir + "03/03052100.TXT";
  StartRecovering(gone);
  FeedAll({"05,1,2\r\n", "05,2,3\r\n", "EOP\r\n"});
  EXPECT_FALSE(FileExists(m_dataDir + "03"));
  EXPECT_FALSE(FileExists(m_dataDir + "05"));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 03/03052100.TXT",
                                                  "Output error in 03/03052100.TXT",
                                                  "Started writing ~/RECOVER.TXT",
                                                  "Finished writing ~/RECOVER.TXT"}));
  EXPECT_TRUE(BytesEqual("05,1,2\r\n05,2,3\r\nEOP\r\n", ReadFileBytes(App().RecoverFilePath())));
  EXPECT_EQ(Doc().GetLine(2), "05\t2\t3");
}

TEST_F(PowerFailRecoveryTest, WithoutLastFileTheFallbackFileIsContinued) {
  const std::string fallback = App().RecoverFilePath();
  WriteFileBytes(fallback, "x");
  StartRecovering("");
  Feed("05,1,2\r\n");
  EXPECT_TRUE(BytesEqual("xPOWERFAIL RECOVERY\t\r\n05,1,2\r\n", ReadFileBytes(fallback)));
  EXPECT_EQ(Doc().m_szPath, fallback);
  EXPECT_EQ(LastFile(), fallback);
}

struct OddPathCase {
  const char* label;
  std::string lastFile;
  std::string eventName;
  std::string pane1;
};

class OddLastFileTest : public PowerFailRecoveryTest,
                        public ::testing::WithParamInterface<OddPathCase> {};

// A hand-edited "LastFile" whose last '/' leaves no two characters before it is named whole.
TEST_P(OddLastFileTest, IsNamedWholeAndNothingIsCreated) {
  const OddPathCase& c = GetParam();
  // No fallback file to go on in: the naming of the odd path is all there is to see.
  std::filesystem::create_directory(App().RecoverFilePath());
  StartRecovering(c.lastFile);
  Feed("05,1,2\r\n");
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing " + c.eventName,
                                                  "Output error in " + c.eventName}));
  EXPECT_EQ(Pane(1), c.pane1);
  EXPECT_FALSE(FileExists(c.lastFile));
}

INSTANTIATE_TEST_SUITE_P(
    HandEdited, OddLastFileTest,
    ::testing::Values(OddPathCase{"NoSlash", "QUORVIX-NO-SUCH.TXT", "QUORVIX-NO-SUCH.TXT",
                                  "QUORVIX-NO-SUCH.TXT"},
                      OddPathCase{"SlashFirst", "/QUORVIX-NO-SUCH.TXT", "/QUORVIX-NO-SUCH.TXT",
                                  "QUORVIX-NO-SUCH.TXT"},
                      OddPathCase{"SlashSecond", "x/Y.TXT", "x/Y.TXT", "Y.TXT"},
                      OddPathCase{"SlashThird", "/ab/Y.TXT", "ab/Y.TXT", "Y.TXT"}),
    CaseLabel<OddPathCase>);

TEST_F(PowerFailRecoveryTest, AnOverlongLastFileIsKeptWithinThePathLimit) {
  std::filesystem::create_directory(App().RecoverFilePath());  // nothing to fall back to
  StartRecovering(m_dataDir + std::string(400, 'a'));
  Feed("05,1,2\r\n");
  EXPECT_LE(Doc().m_szPath.size(), kMaxPath - 1);
  EXPECT_EQ(Doc().m_szPath.rfind(m_dataDir, 0), 0u);
}

TEST_F(PowerFailRecoveryTest, AnEopFirstLineWritesNothingAndTheNextDocumentIsOrdinary) {
  const std::string path = InterruptedFile("old");
  StartRecovering(path);
  Feed("EOP\r\n");
  EXPECT_TRUE(BytesEqual("old", ReadFileBytes(path)));
  EXPECT_TRUE(LogTexts().empty());
  App().OnIdle();
  EXPECT_EQ(Doc().GetLine(0), "");
  EXPECT_EQ(Recover(), 0);

  Feed("05,1,2\r\n");
  EXPECT_EQ(Doc().m_szPath, PlainPath05());
  EXPECT_TRUE(BytesEqual("old", ReadFileBytes(path)));
}

TEST_F(PowerFailRecoveryTest, AFailedResumedStartKeepsTheKeysAndTheFile) {
  App().EditSettings()->m_nOutFormat[8] = 9;  // protocol 9: no such format
  const std::string path = InterruptedFile("old");
  StartRecovering(path);
  FeedAll({"09,1,2\r\n", "05,1,2\r\n"});
  EXPECT_TRUE(BytesEqual("old", ReadFileBytes(path)));
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Output error in new file"});
  EXPECT_EQ(LastFile(), path);
  EXPECT_EQ(Recover(), 1);
}

// A resumed protocol whose first line has no valid number is filed into the fallback file,
// which the keys then name; the interrupted file is left as it was.
TEST_F(PowerFailRecoveryTest, ABadNumberAfterARecoveryGoesToTheFallback) {
  const std::string path = InterruptedFile("old");
  StartRecovering(path);
  FeedAll({"AB,1,2\r\n", "05,1,2\r\n"});
  EXPECT_TRUE(BytesEqual("old", ReadFileBytes(path)));
  EXPECT_TRUE(BytesEqual("POWERFAIL RECOVERY\t\r\nAB,1,2\r\n05,1,2\r\n",
                         ReadFileBytes(App().RecoverFilePath())));
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Started writing ~/RECOVER.TXT"});
  EXPECT_EQ(LastFile(), App().RecoverFilePath());
  EXPECT_EQ(Recover(), 1);
}

}  // namespace

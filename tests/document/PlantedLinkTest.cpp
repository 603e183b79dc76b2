// A data directory that others can write to: links planted in it, in place of a protocol
// folder, an output file, the event log or the previous log, and in place of the fallback file,
// never have the program write into what they name.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentTestFixture.h"

namespace {

class PlantedLinkTest : public DocumentTest {
 protected:
  PlantedLinkTest() {
    std::filesystem::create_directory(Other());
    WriteFileBytes(Victim(), "only root may read this");
  }
  [[nodiscard]] std::string Other() const { return m_tmp / "other/"; }
  [[nodiscard]] std::string Victim() const { return m_tmp / "other/victim"; }
  static void Link(const std::string& target, const std::string& at) {
    std::filesystem::remove(at);
    ASSERT_EQ(0, ::symlink(target.c_str(), at.c_str())) << at;
  }
  // Whether a fault shown on the way gave the refused link as its reason.
  [[nodiscard]] bool ShowedTheLinkAsReason() const {
    for (const std::string& fault : m_ui.faultChanges) {
      if (fault.find(std::strerror(ELOOP)) != std::string::npos) return true;
    }
    return false;
  }
  void ExpectOtherUntouched() const {
    EXPECT_EQ("only root may read this", ReadFileBytes(Victim()));
    EXPECT_EQ(std::vector<std::string>{"victim"}, NamesIn(Other()));
  }
};

TEST_F(PlantedLinkTest, AProtocolFolderThatIsALinkGetsNothingAndTheProtocolGoesToTheFallback) {
  Link(Other(), m_dataDir + "05");
  Start();
  FeedAll({"05,1,2\r\n", "05,2,3\r\n", "EOP\r\n"});
  ExpectOtherUntouched();
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing ~/RECOVER.TXT",
                                                  "Finished writing ~/RECOVER.TXT"}));
  EXPECT_EQ("05,1,2\r\n05,2,3\r\nEOP\r\n", ReadFileBytes(m_tmp / "RECOVER.TXT"));
  EXPECT_TRUE(ShowedTheLinkAsReason());
}

// The fault lasts while the protocols go to the fallback file: the link is still there.
TEST_F(PlantedLinkTest, TheFaultOfALinkedFolderLastsWhileTheLinkIsThere) {
  Link(Other(), m_dataDir + "05");
  Start();
  FeedAll({"05,1,2\r\n", "EOP\r\n"});
  App().OnIdle();
  FeedAll({"05,2,3\r\n", "EOP\r\n"});
  App().OnIdle();
  ASSERT_TRUE(ShowedTheLinkAsReason());
  EXPECT_NE(m_ui.fault, "");
  EXPECT_EQ(std::count(m_ui.faultChanges.begin(), m_ui.faultChanges.end(), ""), 0);
  ExpectOtherUntouched();
}

TEST_F(PlantedLinkTest, AnOutputFileSwappedForALinkInMidProtocolSendsTheRestToTheFallback) {
  Start();
  Feed("05,1,2\r\n");
  const std::string filed = ReadFileBytes(PlainPath05());
  Link(Victim(), PlainPath05());
  FeedAll({"05,2,3\r\n", "EOP\r\n"});
  ExpectOtherUntouched();
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 05/05052100.TXT",
                                                  "Output error in 05/05052100.TXT",
                                                  "Started writing ~/RECOVER.TXT",
                                                  "Finished writing ~/RECOVER.TXT"}));
  EXPECT_EQ("05,1,2\r\n", filed);
  EXPECT_EQ("05,2,3\r\nEOP\r\n", ReadFileBytes(m_tmp / "RECOVER.TXT"));
  EXPECT_TRUE(ShowedTheLinkAsReason());
}

TEST_F(PlantedLinkTest, AnEventLogThatIsALinkIsNeverWritten) {
  Link(Victim(), m_dataDir + logformat::kLogFileName);
  // Start-up, which makes a missing log, finds the name taken.
  WriteFileBytes(m_tmp / "QUORVIX.INI", "[Data]\nDir=" + m_dataDir + "\n");
  EXPECT_EQ(App().InitInstance(""), 1);
  ASSERT_EQ(App().GetDataDir(), m_dataDir);
  Start();
  FeedAll({"05,1,2\r\n", "EOP\r\n"});
  ExpectOtherUntouched();
  // The protocol itself is filed as ever.
  EXPECT_EQ("05,1,2\r\nEOP\r\n", ReadFileBytes(PlainPath05()));
}

TEST_F(PlantedLinkTest, TheRollOverReplacesAPreviousLogThatIsALinkNotWhatItNames) {
  std::string full(logformat::kCountSize, '\0');
  logformat::EncodeCount(logformat::kMaxEntries, reinterpret_cast<unsigned char*>(full.data()));
  full += std::string(
      static_cast<std::size_t>(logformat::kEntrySize) * logformat::kMaxEntries, 'e');
  WriteFileBytes(m_dataDir + logformat::kLogFileName, full);
  Link(Victim(), m_dataDir + logformat::kPreviousLogFileName);
  App().Log().WriteLogEntry(logOnline, nullptr);
  ExpectOtherUntouched();
  EXPECT_EQ(full.size(), ReadFileBytes(m_dataDir + logformat::kPreviousLogFileName).size());
  EXPECT_FALSE(std::filesystem::is_symlink(m_dataDir + logformat::kPreviousLogFileName));
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Online"});
}

TEST_F(PlantedLinkTest, AFallbackFileThatIsALinkIsNeverWritten) {
  m_files.failMakeDirectory = true;  // the protocol folder cannot be made: the fallback
  Link(Victim(), m_tmp / "RECOVER.TXT");
  Start();
  FeedAll({"05,1,2\r\n", "EOP\r\n"});
  ExpectOtherUntouched();
  EXPECT_EQ(LogTexts().front(), "Output error in new file");
  // The start failed: no entry names a file the protocol did not write.
  for (const std::string& text : LogTexts()) EXPECT_EQ(text.find("writing"), std::string::npos) << text;
}

TEST_F(PlantedLinkTest, ADataDirectoryThatIsALinkIsUsedAsEver) {
  Link(m_dataDir, m_tmp / "mount");
  App().EditSettings()->m_strDataDir = m_tmp / "mount/";
  Start();
  FeedAll({"05,1,2\r\n", "EOP\r\n"});
  EXPECT_EQ("05,1,2\r\nEOP\r\n", ReadFileBytes(PlainPath05()));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 05/05052100.TXT",
                                                  "Finished writing 05/05052100.TXT"}));
}

}  // namespace

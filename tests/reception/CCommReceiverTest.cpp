#include "reception/CCommReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "support/ReceptionHarness.h"

namespace {

// Protocol 5 filed as Plain (the default), protocol 3 as MultiCalc.
constexpr const char* kProfile = "[OutputSettings]\nOut3=2\n";
constexpr const char* kPlain5 = "05/05052100.TXT";
constexpr const char* kMultiCalc3 = "03/5HL01001.DA";

class Receiver : public ::testing::Test {
 protected:
  void SetUp() override {
    h.app->OnOnline();
    ASSERT_TRUE(h.app->IsOnline());
  }
  ReceptionHarness h{kProfile};
};

TEST_F(Receiver, TwoLinesWaitingTogetherBecomeTwoDocumentLines) {
  h.Receive("05,1,001,1,100,1\r\n05,1,002,2,200,1\r\n");
  EXPECT_EQ(h.Lines().size(), 2u);
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,002,2,200,1\r\n", h.DataFile(kPlain5)));
}

TEST_F(Receiver, ABurstOfLinesReachesTheDiskInOneSyncBeforeTheDrainReturns) {
  h.Receive("05,1,001,1,100,1\r\n");  // starts the protocol: file, header, keys
  const int syncs = h.Files().syncs;
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += "05,1,002,2,200,1\r\n";
  h.Receive(burst);
  EXPECT_EQ(h.Files().syncs, syncs + 1);
  EXPECT_EQ(h.DataFile(kPlain5).size(), 21u * 18u);
}

// The burst is lost to the failed sync; the protocol's later lines go to the fallback file.
TEST_F(Receiver, AFailingBurstSyncIsLoggedAsAnOutputError) {
  h.Receive("05,1,001,1,100,1\r\n");
  h.Files().failSyncAt = h.Files().syncs + 1;
  h.Receive("05,1,002,2,200,1\r\n");
  ASSERT_GE(h.Log().size(), 2u);
  EXPECT_EQ(h.Log()[h.Log().size() - 2], std::string("Output error in ") + kPlain5);
  EXPECT_EQ(h.Log().back(), "Started writing ~/RECOVER.TXT");
  h.Receive("05,1,003,2,200,1\r\n");
  EXPECT_TRUE(BytesEqual("05,1,003,2,200,1\r\n", ReadFileBytes(h.app->RecoverFilePath())));
}

TEST_F(Receiver, TwoLinesInOneReadGiveTwoMultiCalcRecords) {
  h.Receive("03,1,12,3,100,0\r\n03,1,13,4,400,0\r\n");
  EXPECT_EQ(h.DataFile(kMultiCalc3).size(), 80u);
}

TEST_F(Receiver, ALineLongerThan256CharactersIsCutAt256) {
  const std::string line = "05," + std::string(400, 'x') + "\r\n";
  h.Receive(line);
  ASSERT_EQ(h.Lines().size(), 2u);
  EXPECT_TRUE(BytesEqual(line, h.DataFile(kPlain5)));
}

TEST_F(Receiver, APartLineWaitsForItsLineFeedAcrossReads) {
  h.serial.Deliver("05,1,00");
  h.serial.Notify();
  EXPECT_TRUE(h.Lines().empty());
  EXPECT_EQ(h.receiver->PendingCharacters(), 7u);
  h.Receive("1,1,100,1\r\n");
  EXPECT_EQ(h.Lines().size(), 1u);
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n", h.DataFile(kPlain5)));
}

TEST_F(Receiver, DrainsUntilAReadDeliversNothingAndThenReturns) {
  h.serial.DeliverInPieces("05,1,001,1,100,1\r\n05,1,002,2,200,1\r\n", 5);
  const int pieces = static_cast<int>(h.serial.deliveries.size());
  h.serial.Notify();
  EXPECT_EQ(h.serial.reads, pieces + 1);
  EXPECT_EQ(h.serial.maxAsked, 256);
  EXPECT_EQ(h.Lines().size(), 2u);
  h.serial.Notify();  // nothing waiting: one read
  EXPECT_EQ(h.serial.reads, pieces + 2);
}

// The line after an "EOP" line belongs to the next protocol even when both wait together.
TEST_F(Receiver, NoLineAfterAnEndOfProtocolReachesTheEndingProtocol) {
  h.serial.Deliver("05,1,001,1,100,1\r\n05,EOP\r\n03,1,12,3,100,0\r\n03,EOP\r\n");
  h.serial.Notify();
  EXPECT_EQ(h.Lines().size(), 2u) << "the drain stops at the EOP line";
  EXPECT_TRUE(h.app->IsNewDocPending());
  h.Idle();
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,EOP\r\n", h.DataFile(kPlain5)));
  EXPECT_EQ(h.DataFile(kMultiCalc3).size(), 40u);
  EXPECT_EQ(h.Log(), (std::vector<std::string>{"Online", "Started writing 05/05052100.TXT",
                                               "Finished writing 05/05052100.TXT",
                                               "Started writing 03/5HL01001.DA",
                                               "Finished writing 03/5HL01001.DA"}));
}

// An "EOP" in the first 256 characters of a long line ends the protocol at that line's end:
// the rest of the line stays in the protocol's file, and the next protocol starts with its own
// first line, wherever the reads split the text.
TEST_F(Receiver, AnEndOfProtocolInALongLineEndsTheProtocolAtTheLineEnd) {
  const std::string longLine = "05,EOP," + std::string(300, '7') + ",1\r\n";
  const std::string first = "05,1,001,1,100,1\r\n" + longLine;
  const std::string next = "03,1,12,3,100,0\r\n03,EOP\r\n";
  for (const std::size_t split : {std::size_t{1}, std::size_t{100}, first.size() + next.size()}) {
    ReceptionHarness r{kProfile};
    r.app->OnOnline();
    const std::string all = first + next;
    for (std::size_t at = 0; at < all.size(); at += split) r.Receive(all.substr(at, split));
    EXPECT_TRUE(BytesEqual(first, r.DataFile(kPlain5))) << "reads of " << split;
    EXPECT_EQ(r.DataFile(kMultiCalc3).size(), 40u) << "reads of " << split;
    const auto log = r.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Output error in new file"), 0) << "reads of " << split;
  }
}

TEST_F(Receiver, NotificationsWhileANewDocumentIsDueReadNothing) {
  h.serial.Deliver("05,EOP\r\n");
  h.serial.Notify();
  ASSERT_TRUE(h.app->IsNewDocPending());
  h.serial.Deliver("03,1,12,3,100,0\r\n");
  const int reads = h.serial.reads;
  h.serial.Notify();  // a modal dialog keeps the idle step back
  EXPECT_EQ(h.serial.reads, reads);
  h.Idle();
  EXPECT_EQ(h.DataFile(kMultiCalc3).size(), 40u);
}

TEST_F(Receiver, AnErrorReportedWithAReadGoesBehindItsLineAndReachesTheFile) {
  h.Receive("05,1,001,1,100,1\r\n");
  h.serial.Deliver("05,1,0", CE_RXPARITY);
  h.serial.Deliver("02,2,200,1\r\n");
  h.serial.Notify();
  h.Idle();
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,002,2,200,1\r\n<CE-4>", h.DataFile(kPlain5)));
  const auto log = h.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "Transmission error in 05/05052100.TXT<CE-4>");
}

TEST_F(Receiver, AnErrorWithoutDataIsShownButNotFiled) {
  h.serial.Deliver("05,1,001,1,100,1\r\n");
  h.serial.looseErrors.push_back(CE_OVERRUN | CE_RXPARITY);
  h.serial.Notify();
  ASSERT_EQ(h.Lines().size(), 1u);
  EXPECT_EQ(h.Lines()[0].substr(h.Lines()[0].size() - 6), "<CE-6>");
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n", h.DataFile(kPlain5)));
  EXPECT_EQ(h.Log().back(), "Transmission error in 05/05052100.TXT<CE-6>");
}

TEST(ReceiverMarker, FormatsTheErrorWordAsASigned16BitNumber) {
  EXPECT_EQ(CCommReceiver::FormatMarker(CE_RXPARITY | CE_FRAME), "<CE-12>");
  EXPECT_EQ(CCommReceiver::FormatMarker(CE_MODE), "<CE--32768>");
  EXPECT_EQ(CCommReceiver::FormatMarker(0xFFFF), "<CE--1>");
}

TEST_F(Receiver, GoingOfflineHandsOnALastLineWithoutItsLineFeed) {
  h.Receive("05,1,001,1,100,1\r\n05,1,002");
  EXPECT_EQ(h.Lines().size(), 1u);
  h.app->OnOffline();
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,002", h.DataFile(kPlain5)));
  EXPECT_EQ(h.Log().back(), "Offline");
}

// Reported on its own as the port closes, an error is shown behind the last line and logged,
// but the file gets only what was received.
TEST_F(Receiver, AnErrorReportedAsThePortClosesIsShownButNotFiled) {
  h.Receive("05,1,001,1,100,1\r\n05,1,0");
  h.serial.looseErrors.push_back(CE_FRAME);
  h.app->OnOffline();
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,0", h.DataFile(kPlain5)));
  ASSERT_EQ(h.Lines().size(), 2u);
  EXPECT_EQ(h.Lines()[1], "05\t1\t0<CE-8>");
  const auto log = h.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Transmission error in 05/05052100.TXT<CE-8>");
  EXPECT_EQ(log.back(), "Offline");
}

TEST_F(Receiver, GoingOfflineFilesWhatFollowedAnEndOfProtocolIntoANewFile) {
  h.serial.Deliver("05,1,001,1,100,1\r\n05,EOP\r\n03,1,12,3,100,0\r\n");
  h.serial.Notify();
  h.app->OnOffline();  // before the idle step ran
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,EOP\r\n", h.DataFile(kPlain5)));
  EXPECT_EQ(h.DataFile(kMultiCalc3).size(), 40u);
  EXPECT_NE(h.ProfileText().find("Recover=0"), std::string::npos);
  // The ended protocol's entry, held for the next document, is written with the rest.
  const auto log = h.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ((std::vector<std::string>(log.end() - 3, log.end())),
            (std::vector<std::string>{std::string("Finished writing ") + kPlain5,
                                      std::string("Started writing ") + kMultiCalc3, "Offline"}));
  EXPECT_EQ(h.app->Log().WaitingLogEntries(), 0u);
}

// ---- The power-fail keys between two protocols ----

// What the counter prints right behind an end of protocol decides the profile writes: a next
// protocol that starts names its file in the only write between the two files; anything else,
// and nothing at all, resets the keys before the idle step returns.
struct KeysCase {
  const char* label;
  const char* input;     // one read: protocol 5 with its end, then what follows
  int profileWrites;     // replacements of the profile, the first protocol's mark included
  int recover;           // "Recover" once the idle step is done
  const char* lastFile;  // "LastFile" then, below the data folder ("" the fallback)
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.label; }

class KeysBetweenProtocolsTest : public Receiver, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(KeysBetweenProtocolsTest, TheNextFirstLineDecidesTheWrites) {
  const KeysCase& c = GetParam();
  h.Trace().clear();
  h.Receive(c.input);
  EXPECT_EQ(std::count(h.Trace().begin(), h.Trace().end(), "rename QUORVIX.INI"), c.profileWrites);
  const std::string profile = h.ProfileText();
  EXPECT_NE(profile.find("Recover=" + std::to_string(c.recover)), std::string::npos) << profile;
  const std::string last =
      *c.lastFile != '\0' ? h.DataDir() + c.lastFile : h.app->RecoverFilePath();
  EXPECT_NE(profile.find("LastFile=" + last + "\n"), std::string::npos) << profile;
  // The end's entry was held behind the profile write, and written.
  const auto log = h.Log();
  const std::string finished = std::string("Finished writing ") + kPlain5;
  EXPECT_NE(std::find(log.begin(), log.end(), finished), log.end());
}

INSTANTIATE_TEST_SUITE_P(
    FirstLines, KeysBetweenProtocolsTest,
    ::testing::Values(
        KeysCase{"NextProtocolStarts", "05,1,001,1,100,1\r\n05,EOP\r\n03,1,12,3,100,0\r\n", 2, 1,
                 kMultiCalc3},
        KeysCase{"NothingFollows", "05,1,001,1,100,1\r\n05,EOP\r\n", 2, 0, ""},
        KeysCase{"NextProtocolAndItsEnd",
                 "05,1,001,1,100,1\r\n05,EOP\r\n03,1,12,3,100,0\r\n03,EOP\r\n", 3, 0, ""},
        // A first line without a valid number starts a protocol in the fallback file.
        KeysCase{"NoProtocolNumber", "05,1,001,1,100,1\r\n05,EOP\r\nxx,1\r\n", 2, 1, ""},
        KeysCase{"NumberOutOfRange", "05,1,001,1,100,1\r\n05,EOP\r\n16,1,1\r\n", 2, 1, ""},
        KeysCase{"ALineThatShowsNothing", "05,1,001,1,100,1\r\n05,EOP\r\n\x0c\r\n", 2, 0, ""},
        KeysCase{"AnotherEnd", "05,1,001,1,100,1\r\n05,EOP\r\n03,EOP\r\n", 2, 0, ""}),
    [](const auto& tc) { return std::string(tc.param.label); });

// Once a protocol has ended, the profile stops naming its file before anything but the next
// file is written: the log entries of the end wait behind that profile write.
TEST_F(Receiver, AnEndedProtocolsFileIsNoLongerNamedBeforeTheLogIsWritten) {
  for (const char* next : {"03,1,12,3,100,0\r\n", ""}) {
    ReceptionHarness r(kProfile);
    r.app->OnOnline();
    r.Receive("05,1,001,1,100,1\r\n");
    r.Trace().clear();
    r.Receive(std::string("05,1,002,1,100,1\r\n05,EOP\r\n") + next);
    const auto& trace = r.Trace();
    const auto rename = std::find(trace.begin(), trace.end(), "rename QUORVIX.INI");
    ASSERT_NE(rename, trace.end()) << next;
    EXPECT_EQ(std::find(trace.begin(), rename, "open QUORVIX.LOG"), rename)
        << ::testing::PrintToString(trace);
    EXPECT_NE(std::find(rename, trace.end(), "open QUORVIX.LOG"), trace.end())
        << "the log is written after it";
  }
}

}  // namespace

namespace {

// A line of megabytes without a line feed: the file gets every byte, the document holds at
// most its bounded number of display lines, each within the display length.
TEST_F(Receiver, ALineOfMegabytesIsFiledWholeWhileTheDisplayStaysBounded) {
  const std::string first = "05,1,001,1,100,1\r\n";
  std::string endless(4 << 20, 'x');
  for (std::size_t i = 0; i < endless.size(); i += 1000) endless[i] = ',';
  h.Receive(first);
  h.Receive(endless);
  h.Receive("\r\n05,1,002,2,200,1\r\n");
  EXPECT_TRUE(BytesEqual(first + endless + "\r\n05,1,002,2,200,1\r\n", h.DataFile(kPlain5)));
  const CQuorvixDoc& doc = h.Doc();
  EXPECT_EQ(CQuorvixDoc::kMaxDisplayLines, doc.m_lines.size());
  EXPECT_GT(doc.GetFirstLine(), 0);
  std::size_t longest = 0;
  for (const std::string& line : doc.m_lines) longest = std::max(longest, line.size());
  EXPECT_LE(longest, CQuorvixDoc::kMaxDisplayLineLength);
  EXPECT_EQ("05\t1\t002\t2\t200\t1", doc.GetLine(doc.GetLineCount() - 1));
}

}  // namespace

/*
 * Drives a document through the shared fixture and compares what one reception leaves behind: the
 * held lines, the bytes on disk, the log, the status panes, the power-fail keys and what observers
 * were told. A test changes settings or plants a fault, calls Start(), feeds raw chunks, and reads
 * the results back. A chunk with "EOP" leaves a request for a new document, which App().OnIdle()
 * carries out, so tests with several protocols run the idle step between them. Table-driven suites
 * run one body over many inputs, with the expected outcome stored beside the input.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/DocumentTestFixture.h"

using namespace std::string_literals;

namespace {

// ---- New document and extent ----

TEST_F(DocumentTest, NewDocumentHoldsOnlyAnEmptyHeaderLineAndResetsTheExtent) {
  Start();
  ASSERT_EQ(Doc().GetLineCount(), 1);
  EXPECT_EQ(Doc().GetLine(0), "");
  EXPECT_EQ(Doc().m_bRecovering, 0);
  EXPECT_EQ(Doc().m_bNewProtocol, 1);
  EXPECT_EQ(Doc().m_pWriter, nullptr);

  // Moves the size off its minimum and gives the document a writer, so that the checks after
  // NewDocument() see a real reset and not values left from Start().
  Doc().SetDocSize(900, 700);
  Feed("05,1,2\r\n");
  App().NewDocument();
  EXPECT_EQ(Doc().GetLineCount(), 1);
  EXPECT_EQ(Doc().m_sizeDoc.cx, 640);
  EXPECT_EQ(Doc().m_sizeDoc.cy, 480);
  EXPECT_EQ(Doc().m_nFormat, 0);
  EXPECT_EQ(Doc().m_pWriter, nullptr);
}

TEST_F(DocumentTest, OnlyTheFirstNewDocumentLeavesTheStatusPanesAlone) {
  // The panes hold text before Start(), so a first new document that cleared them would show.
  // Start() also uses up the first-document flag.
  m_ui.panes = {{1, "keep"}, {2, "keep"}, {3, "keep"}};
  Start();
  EXPECT_EQ(m_ui.panes, (std::map<int, std::string>{{1, "keep"}, {2, "keep"}, {3, "keep"}}));
  EXPECT_EQ(App().IsFirstNewDoc(), 0);

  // Fills the panes with a file name, a protocol number and a third field, so the second new
  // document has something to blank.
  Feed("05,1,abc\r\n");
  App().NewDocument();
  EXPECT_EQ(m_ui.panes, (std::map<int, std::string>{{1, ""}, {2, ""}, {3, ""}}));
}

// Width and height have separate minimums: 600 by 500 becomes 640 by 500, where the width is
// raised and the height stays.
struct DocSizeCase {
  int cx, cy;
  int wantCx, wantCy;
};

class DocSizeTest : public DocumentTest, public ::testing::WithParamInterface<DocSizeCase> {};

TEST_P(DocSizeTest, KeepsAWidthOnlyAbove640AndAHeightOnlyAbove480) {
  Start();
  const DocSizeCase& c = GetParam();
  Doc().SetDocSize(c.cx, c.cy);
  EXPECT_EQ(Doc().m_sizeDoc.cx, c.wantCx);
  EXPECT_EQ(Doc().m_sizeDoc.cy, c.wantCy);
}

// 640 by 480 and 641 by 481 sit on the two sides of the limit, and 0 and -5 check that zero and
// negative sizes are raised too. 70000 does not fit in 16 bits and 40000 does not fit in a signed
// 16-bit number, so narrowing either would show.
INSTANTIATE_TEST_SUITE_P(Extent, DocSizeTest,
                         ::testing::Values(DocSizeCase{600, 500, 640, 500},
                                           DocSizeCase{640, 480, 640, 480},
                                           DocSizeCase{641, 481, 641, 481},
                                           DocSizeCase{0, -5, 640, 480},
                                           DocSizeCase{70000, 40000, 70000, 40000}));

TEST_F(DocumentTest, TheExtentNeverShrinksWithinOneDocument) {
  Start();
  Doc().SetDocSize(1000, 900);
  // The second size replaces the first: 700 by 600 is above both minimums and is taken as it is,
  // although 1000 by 900 was set before.
  Doc().SetDocSize(700, 600);
  EXPECT_EQ(Doc().m_sizeDoc.cx, 700);
  EXPECT_EQ(Doc().m_sizeDoc.cy, 600);
}

// ---- The first line of a protocol ----

enum class Start { kOwnFile, kFallback, kNotYet };

// The expected protocol number is meaningful for the fallback as well, where the document keeps
// the rejected number: 16 stays 16, -5 stays -5, and text that is no number gives 0.
struct StartCase {
  const char* label;
  std::string firstLine;
  Start starts;
  std::string subdir;  // the two-character name; for the fallback, as the fault shows it
  int protocol;
};

class StartLineTest : public DocumentTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartLineTest, StartsTheProtocolInItsFileOrTheFallbackOrWaits) {
  const StartCase& c = GetParam();
  Start();
  Feed(c.firstLine);

  // The fixture's Start() and the enum share a name. In front of "::" the compiler looks only for
  // types, namespaces and templates, so this finds the enum, while the plain call above finds the
  // method.
  if (c.starts == Start::kOwnFile) {
    // The two-character name is both the folder and the start of the file name: "5,1,2" gives "05"
    // and so 05/05052100.TXT. A leading blank is kept, so " 7,1" goes into a folder named " 7".
    const std::string path = m_dataDir + c.subdir + "/" + c.subdir + "052100.TXT";
    EXPECT_EQ(Doc().m_nProtocol, c.protocol);
    EXPECT_EQ(Doc().m_szPath, path);
    EXPECT_EQ(Pane(2), "P:" + c.subdir);
    EXPECT_EQ(Pane(1), c.subdir + "052100.TXT");
    // With no header set, the file holds the received line and nothing before it.
    EXPECT_TRUE(BytesEqual(c.firstLine, ReadFileBytes(path)));
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Started writing " + c.subdir + "/" + c.subdir +
                                                   "052100.TXT"});
    EXPECT_EQ(LastFile(), path);
    EXPECT_EQ(Recover(), 1);
    EXPECT_EQ(m_observer.updates, 1);
    EXPECT_EQ(m_ui.fault, "");
  } else if (c.starts == Start::kFallback) {
    // Filed as received, without a header, into the fallback file; the fault says why.
    const std::string fallback = App().RecoverFilePath();
    EXPECT_EQ(Doc().m_nProtocol, c.protocol);
    EXPECT_EQ(Doc().m_szPath, fallback);
    EXPECT_TRUE(BytesEqual(c.firstLine, ReadFileBytes(fallback)));
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Started writing ~/RECOVER.TXT"});
    // The fault quotes the first two characters as received, not padded: "0,1" is reported as '0,'
    // and "A" as 'A'. A control character appears as '?', so byte 1 followed by B reads '?B'.
    EXPECT_EQ(m_ui.fault, "Protocol number '" + c.subdir +
                              "' is not 1 to 15: filing into ~/RECOVER.TXT");
    EXPECT_EQ(Pane(2), "P:" + c.subdir);
    EXPECT_EQ(Pane(1), "RECOVER.TXT");
    EXPECT_EQ(LastFile(), fallback);
    EXPECT_EQ(m_observer.updates, 1);
    // No folder is made for the rejected number. The lock file is there because a writer was made,
    // even though that writer files outside the data folder.
    EXPECT_EQ(NamesIn(m_dataDir),
              (std::vector<std::string>{PosixFileSystem::kWriterLockFileName, "QUORVIX.LOG"}));
  } else {
    // Shown, filed nowhere; the next line is the protocol's first.
    EXPECT_EQ(Doc().m_pWriter, nullptr);
    EXPECT_EQ(Doc().m_bNewProtocol, 1);
    EXPECT_TRUE(LogTexts().empty());
    EXPECT_EQ(LastFile(), "<absent>");
    EXPECT_EQ(m_observer.updates, 1);
    // Without a writer there is no lock file either, which tells a waiting document from one that
    // files into the fallback.
    EXPECT_EQ(NamesIn(m_dataDir), std::vector<std::string>{"QUORVIX.LOG"});
    EXPECT_FALSE(FileExists(App().RecoverFilePath()));
    // A waiting document must still be able to start. The file then begins with this line, so the
    // chunk shown before it was not stored up and written late.
    Feed("05,1,2\r\n");
    EXPECT_TRUE(BytesEqual("05,1,2\r\n", ReadFileBytes(PlainPath05())));
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Started writing 05/05052100.TXT"});
  }
}

// The range 1 to 15 is tested at its edges with 0, 15 and 16. "\x01" and "B" are separate literals
// because a hex escape takes every hex digit after it and would swallow the B. The last case
// passes the length 7 because its zero byte would otherwise end the string after two characters.
INSTANTIATE_TEST_SUITE_P(
    FirstLine, StartLineTest,
    ::testing::Values(StartCase{"TwoDigits", "05,1,2\r\n", Start::kOwnFile, "05", 5},
                      StartCase{"OneDigitAndComma", "5,1,2\r\n", Start::kOwnFile, "05", 5},
                      StartCase{"TwelveIsTwelve", "12,3\r\n", Start::kOwnFile, "12", 12},
                      StartCase{"Fifteen", "15,3\r\n", Start::kOwnFile, "15", 15},
                      StartCase{"BlankBeforeDigit", " 7,1\r\n", Start::kOwnFile, " 7", 7},
                      StartCase{"DigitBeforeBlank", "7 ,1\r\n", Start::kOwnFile, "07", 7},
                      StartCase{"OneCharacterLine", "8", Start::kOwnFile, "08", 8},
                      StartCase{"TwoLetters", "AB,1,2\r\n", Start::kFallback, "AB", 0},
                      StartCase{"LetterBeforeDigit", "x5,1\r\n", Start::kFallback, "x5", 0},
                      StartCase{"SlashBeforeDigit", "/5,1\r\n", Start::kFallback, "/5", 0},
                      StartCase{"Zero", "00,1\r\n", Start::kFallback, "00", 0},
                      StartCase{"ZeroOneDigit", "0,1\r\n", Start::kFallback, "0,", 0},
                      StartCase{"Negative", "-5,1\r\n", Start::kFallback, "-5", -5},
                      StartCase{"Sixteen", "16,1\r\n", Start::kFallback, "16", 16},
                      StartCase{"NinetyNine", "99,1\r\n", Start::kFallback, "99", 99},
                      StartCase{"OneLetter", "A\r\n", Start::kFallback, "A", 0},
                      StartCase{"ControlThenLetter", "\x01" "B,1\r\n", Start::kFallback, "?B", 0},
                      StartCase{"EmptyChunk", "", Start::kNotYet, "", 0},
                      StartCase{"LineEndOnly", "\r\n", Start::kNotYet, "", 0},
                      StartCase{"LineNoise", "\xff\r\n", Start::kNotYet, "", 0},
                      StartCase{"FormFeed", "\f", Start::kNotYet, "", 0},
                      StartCase{"Blank", " \r\n", Start::kNotYet, "", 0},
                      StartCase{"BlanksTabsAndZeroByte", std::string(" \t\0\x7f\x80\r\n", 7),
                                Start::kNotYet, "", 0}),
    CaseLabel<StartCase>);

TEST_F(DocumentTest, TheOutputFormatOfTheProtocolNumberChoosesTheWriter) {
  // The array counts from zero, so protocol n uses entry n - 1: entry 4 belongs to protocol 5.
  App().EditSettings()->m_nOutFormat[4] = 1;   // protocol 5: Excel
  App().EditSettings()->m_nOutFormat[6] = 2;   // protocol 7: MultiCalc
  App().EditSettings()->m_nOutFormat[8] = 9;   // protocol 9: no such format
  // Header and terminator are looked up by output format, not by protocol. Entry 1 goes with
  // format 1, while the plain-text tests set entry 0.
  App().EditSettings()->m_szHeader[1] = "H";
  App().EditSettings()->m_nTerminator[1] = 1;
  Start();

  FeedAll({"05,1,2\r\n", "EOP\r\n"});
  EXPECT_EQ(Doc().m_nFormat, 1);
  // In this format commas reach the file as tabs, and the header and both lines end in a lone
  // carriage return. The plain format keeps the received bytes.
  EXPECT_TRUE(BytesEqual("H\r05\t1\t2\rEOP\r", ReadFileBytes(PlainPath05())));
  EXPECT_EQ(Doc().GetLine(0), "H");
  // The idle step has to come before the next protocol. Until the requested new document exists, a
  // fed line is shown but starts no file.
  App().OnIdle();

  FeedAll({"07,1,12,3,100,0\r\n", "EOP\r\n"});
  EXPECT_EQ(Doc().m_nFormat, 2);
  // One result line makes 40 bytes and the EOP line adds none.
  EXPECT_EQ(ReadFileBytes(m_dataDir + "07/5HL01001.DA").size(), 40u);
  App().OnIdle();

  // Format 9 has no writer, so the start fails before a folder or a name exists, and the log can
  // say no more than "new file".
  Feed("09,1,2\r\n");
  EXPECT_EQ(Doc().m_pWriter, nullptr);
  EXPECT_EQ(LogTexts().back(), "Output error in new file");
  EXPECT_FALSE(FileExists(m_dataDir + "09"));
}

TEST_F(DocumentTest, AFirstLineWithEopOnlyRequestsANewDocument) {
  Start();
  // The marker is found inside other text and is looked for before a protocol is started, so "xx"
  // is not reported as a bad number.
  Feed("xxEOPxx\r\n");
  EXPECT_EQ(App().IsNewDocPending(), 1);
  EXPECT_EQ(Doc().GetLineCount(), 2);
  // The line is kept raw, line end included, because it is not handled as a protocol line. The one
  // fed next is shaped and shows tabs.
  EXPECT_EQ(Doc().GetLine(1), "xxEOPxx\r\n");
  EXPECT_EQ(m_observer.updates, 0);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_EQ(LastFile(), "<absent>");

  // Lines after it in the same reception loop are shown, not written.
  Feed("05,1,2\r\n");
  // The pending request holds back the start although "05" is a valid number. Otherwise the idle
  // step would cut off a protocol that had just begun.
  EXPECT_EQ(Doc().m_pWriter, nullptr);
  EXPECT_EQ(Doc().GetLine(2), "05\t1\t2");
  EXPECT_FALSE(FileExists(m_dataDir + "05"));

  App().OnIdle();
  EXPECT_EQ(Doc().GetLineCount(), 1);
  EXPECT_EQ(App().IsNewDocPending(), 0);
}

// A protocol whose output format has no writer is shown, not filed; its end names no file.
TEST_F(DocumentTest, AFailedStartShowsTheProtocolAndItsEopNamesNoFile) {
  App().EditSettings()->m_nOutFormat[8] = 9;  // protocol 9: no such format
  Start();
  FeedAll({"05,1,2\r\n", "EOP\r\n"});
  App().OnIdle();

  // After the failed start of 09, the "05" line belongs to that same protocol. It must not open a
  // file for protocol 5 or add to the earlier one.
  FeedAll({"09,1,2\r\n", "05,1,xyz\r\n", "EOP\r\n"});
  EXPECT_EQ(Doc().GetLine(2), "05\t1\txyz");
  EXPECT_EQ(Pane(3), "S:xyz");
  // The first protocol reports both of its lines. The second reports two of its three, because the
  // line whose start failed is not passed on.
  EXPECT_EQ(m_observer.updates, 2 + 2);
  EXPECT_EQ(App().IsNewDocPending(), 1);
  EXPECT_TRUE(BytesEqual("05,1,2\r\nEOP\r\n", ReadFileBytes(PlainPath05())));
  // The list is exact: the second EOP adds no "Finished writing" entry, since there is no file to
  // name.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "Started writing 05/05052100.TXT",
                            "Finished writing 05/05052100.TXT",
                            "Output error in new file",
                        }));
}

// Between two protocols: a printer's empty line, line noise, a form feed; then a protocol
// without a valid number, then one with. Every line is shown; each protocol is in its file.
TEST_F(DocumentTest, LinesThatShowNothingWaitForTheFirstLineAndABadNumberGoesToTheFallback) {
  Start();
  FeedAll({"\r\n", "\xff\r\n", "\f", "16,1,a\r\n", "16,2,b\r\n", "16,EOP\r\n"});
  // Six chunks and the header line make seven. The first three wait, and "16,1,a" is the first
  // line that starts something.
  EXPECT_EQ(Doc().GetLineCount(), 7);
  App().OnIdle();
  FeedAll({" \r\n", "03,1,c\r\n", "03,EOP\r\n"});
  App().OnIdle();

  // The three chunks that came before the protocol are missing here: lines shown while waiting are
  // not filed later.
  EXPECT_TRUE(BytesEqual("16,1,a\r\n16,2,b\r\n16,EOP\r\n", ReadFileBytes(App().RecoverFilePath())));
  EXPECT_TRUE(BytesEqual("03,1,c\r\n03,EOP\r\n", ReadFileBytes(m_dataDir + "03/03052100.TXT")));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "Started writing ~/RECOVER.TXT",
                            "Finished writing ~/RECOVER.TXT",
                            "Started writing 03/03052100.TXT",
                            "Finished writing 03/03052100.TXT",
                        }));
  // The fault lasted while the protocol went to the fallback, and is over with the next.
  EXPECT_EQ(m_ui.faultChanges,
            (std::vector<std::string>{"Protocol number '16' is not 1 to 15: filing into ~/RECOVER.TXT", ""}));
  // The key stood at 1 while each protocol was being filed and is back at 0 after the idle step
  // that follows the last EOP.
  EXPECT_EQ(Recover(), 0);
}

// ---- Status pane 3 ----

struct PaneCase {
  const char* label;
  std::string line;
  std::string pane3;  // after the line; "S:old" when it keeps its text
};

class StatusPaneTest : public DocumentTest, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(StatusPaneTest, ShowsTheThirdFieldOfTheFirstTwelveCharacters) {
  Start();
  Feed("05,1,old\r\n");
  // Stops here if the old text is not in place, because the cases that expect "S:old" would then
  // prove nothing.
  ASSERT_EQ(Pane(3), "S:old");
  Feed(GetParam().line);
  EXPECT_EQ(Pane(3), GetParam().pane3);
}

// The limit of five characters includes the "S:", so "abcdefgh" leaves "abc" and "9\r\n" just
// fits. A run of commas counts as one separator, so "05,,,1" has two fields and the pane keeps its
// text. Only the first twelve characters are searched: "05,1234567,89,0" is read as
// "05,1234567,8", which gives "S:8".
INSTANTIATE_TEST_SUITE_P(
    Pane3, StatusPaneTest,
    ::testing::Values(PaneCase{"CutToFiveCharacters", "05,1,abcdefgh\r\n", "S:abc"},
                      PaneCase{"ShortField", "05,1,7,3\r\n", "S:7"},
                      PaneCase{"LineEndInField", "05,1,9\r\n", "S:9\r\n"},
                      PaneCase{"RunOfCommasKeepsText", "05,,,1\r\n", "S:old"},
                      PaneCase{"LeadingCommasSkipped", ",,05,1,42\r\n", "S:42\r"},
                      PaneCase{"ThirdFieldBeyondTwelve", "0123456789,a,b\r\n", "S:old"},
                      PaneCase{"FieldCutAtTwelve", "05,1234567,89,0\r\n", "S:8"},
                      PaneCase{"NoCommas", "EOP\r\n", "S:old"}),
    CaseLabel<PaneCase>);

// ---- The text the view gets ----

struct ShapeCase {
  const char* label;
  std::string received;
  std::string shown;
};

class DisplayShapingTest : public DocumentTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(DisplayShapingTest, CommasBecomeTabsAndOnlyTheLineEndGoes) {
  Start();
  // Starts the protocol first, so that the line under test is an ordinary line inside it. As a
  // first line, several of the cases would start no file.
  Feed("05,start\r\n");
  Feed(GetParam().received);
  EXPECT_TRUE(BytesEqual(GetParam().shown, Doc().GetLine(Doc().GetLineCount() - 1)));
  // The file has the line exactly as received.
  EXPECT_TRUE(BytesEqual("05,start\r\n" + GetParam().received, ReadFileBytes(PlainPath05())));
}

// Line feeds go wherever they stand, but carriage returns go only at the end: "1,2\r\n3,4\r\n"
// keeps the one between its two lines. Trailing blanks and tabs stay because they are data. In
// "1\0002" the octal escape ends after three digits, so the 2 is a character of its own, and the s
// suffix keeps the zero byte from ending the string.
INSTANTIATE_TEST_SUITE_P(
    Shaping, DisplayShapingTest,
    ::testing::Values(
        ShapeCase{"ThreeFields", "1,2,3\r\n", "1\t2\t3"},
        ShapeCase{"TwoCharacters", "12\r\n", "12"},
        ShapeCase{"OneCharacterNoLineEnd", "7", "7"},
        ShapeCase{"NoLineEnd", "1,2,3", "1\t2\t3"},
        ShapeCase{"OnlyALineEnd", "\r\n", ""},
        ShapeCase{"CarriageReturnsOnly", "ab\r\r", "ab"},
        ShapeCase{"TrailingBlanksKept", "1,2  \r\n", "1\t2  "},
        ShapeCase{"TrailingTabKept", "1,2\t\r\n", "1\t2\t"},
        ShapeCase{"LineFeedInside", "a\nb\n", "ab"},
        ShapeCase{"TwoLinesInOneChunk", "1,2\r\n3,4\r\n", "1\t2\r3\t4"},
        ShapeCase{"MarkerAfterLineEnd", "1,2\r\n<CE-4>", "1\t2\r<CE-4>"},
        ShapeCase{"MarkerAlone", "<CE-12>", "<CE-12>"},
        ShapeCase{"ZeroByteKept", "1\0002,3\r\n"s, "1\0002\t3"s},
        ShapeCase{"AdjacentCommas", "1,,2\r\n", "1\t\t2"}),
    CaseLabel<ShapeCase>);

TEST_F(DocumentTest, TheFirstLineIsShapedAndTheHeaderLineCarriesTheHeader) {
  App().EditSettings()->m_szHeader[0] = "A\tB";
  // Terminator 0 puts "\r\n" after the header in the file. The header line on display has no line
  // end.
  App().EditSettings()->m_nTerminator[0] = 0;
  Start();
  Feed("05,1,12\r\n");
  EXPECT_EQ(Doc().GetLine(0), "A\tB");
  EXPECT_EQ(Doc().GetLine(1), "05\t1\t12");
  EXPECT_TRUE(BytesEqual("A\tB\r\n05,1,12\r\n", ReadFileBytes(PlainPath05())));
}

// ---- A whole protocol ----

TEST_F(DocumentTest, APlainProtocolIsFiledByteForByteAndEndsAtTheIdleStep) {
  App().EditSettings()->m_szHeader[0] = "Head";
  // Terminator 2 adds nothing, so the file begins "Head05,1,12" with the first line joined to the
  // header.
  App().EditSettings()->m_nTerminator[0] = 2;
  Start();
  // A zero byte and bytes above 127 are included to show that the file is written by length and
  // without conversion. The s suffix keeps the zero byte in the literal.
  const std::vector<std::string> protocol = {"05,1,12,3,100,0\r\n", "05,2,1\0003,4\r\n"s,
                                             "\xff\x80 raw bytes\r\n", "EOP\r\n"};
  FeedAll(protocol);

  std::string want = "Head";
  for (const std::string& l : protocol) want += l;
  EXPECT_TRUE(BytesEqual(want, ReadFileBytes(PlainPath05())));
  EXPECT_EQ(Doc().GetLineCount(), 5);
  EXPECT_EQ(m_observer.updates, 4);
  EXPECT_EQ(App().IsNewDocPending(), 1);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 05/05052100.TXT",
                                                  "Finished writing 05/05052100.TXT"}));
  EXPECT_EQ(LastFile(), PlainPath05());
  // EOP alone does not clear the key. It stays at 1 until the idle step, and LastFile still names
  // the protocol's file until then.
  EXPECT_EQ(Recover(), 1);

  App().OnIdle();
  EXPECT_EQ(Doc().GetLineCount(), 1);
  EXPECT_EQ(m_observer.initialUpdates, 1);
  EXPECT_EQ(Recover(), 0);
  // Once the protocol is closed, the key points to the fallback file again and no longer to the
  // finished one.
  EXPECT_EQ(LastFile(), App().RecoverFilePath());
  EXPECT_EQ(Pane(1), "");

  // The next protocol of the same number gets the next file of the day.
  Feed("05,1,2\r\n");
  // The last two digits count files: the first protocol took 00, so this one takes 01 and the
  // finished file is not touched.
  EXPECT_EQ(Doc().m_szPath, m_dataDir + "05/05052101.TXT");
}

// Inside a protocol every line is the protocol's, whatever it begins with; only "EOP",
// anywhere in a line, ends it.
struct MidProtocolCase {
  const char* label;
  std::string line;
  bool ends;
};

class MidProtocolLineTest : public DocumentTest,
                            public ::testing::WithParamInterface<MidProtocolCase> {};

TEST_P(MidProtocolLineTest, StaysInTheProtocolsFileAndOnlyEopEndsIt) {
  const MidProtocolCase& c = GetParam();
  Start();
  // The case line stands between two ordinary ones. The third shows that the writer stays in use
  // even after an EOP, because only a new document drops it.
  FeedAll({"05,1,2\r\n", c.line, "05,3,4\r\n"});
  EXPECT_TRUE(BytesEqual("05,1,2\r\n" + c.line + "05,3,4\r\n", ReadFileBytes(PlainPath05())));
  EXPECT_EQ(App().IsNewDocPending(), c.ends ? 1 : 0);
  std::vector<std::string> log{"Started writing 05/05052100.TXT"};
  if (c.ends) log.push_back("Finished writing 05/05052100.TXT");
  EXPECT_EQ(LogTexts(), log);
  EXPECT_FALSE(FileExists(App().RecoverFilePath()));
}

// "PEOPLE" contains the letters E, O, P in a row and therefore ends the protocol: the search does
// not respect words or fields.
INSTANTIATE_TEST_SUITE_P(
    Keep, MidProtocolLineTest,
    ::testing::Values(MidProtocolCase{"AnotherNumber", "03,1,2\r\n", false},
                      MidProtocolCase{"ANumberOutOfRange", "16,1,2\r\n", false},
                      MidProtocolCase{"NoNumber", "AB,1,2\r\n", false},
                      MidProtocolCase{"LineEndOnly", "\r\n", false},
                      MidProtocolCase{"FormFeed", "\f\r\n", false},
                      MidProtocolCase{"LineNoise", "\xff\r\n", false},
                      MidProtocolCase{"EopInsideAWord", "05,PEOPLE,2\r\n", true},
                      MidProtocolCase{"EopAtTheEnd", "05,EOP\r\n", true}),
    CaseLabel<MidProtocolCase>);

TEST_F(DocumentTest, TwoEopLinesBeforeOneIdleStepLogTwiceAndGiveOneNewDocument) {
  Start();
  // The late line still reaches the file and is logged as an end of its own.
  FeedAll({"05,1,2\r\n", "EOP\r\n", "late,EOP\r\n"});
  EXPECT_TRUE(BytesEqual("05,1,2\r\nEOP\r\nlate,EOP\r\n", ReadFileBytes(PlainPath05())));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 05/05052100.TXT",
                                                  "Finished writing 05/05052100.TXT",
                                                  "Finished writing 05/05052100.TXT"}));
  App().OnIdle();
  // The request is a flag and not a count, so the first idle step clears it and this one finds
  // nothing to do.
  App().OnIdle();
  EXPECT_EQ(m_observer.initialUpdates, 1);
  EXPECT_EQ(Doc().GetLineCount(), 1);
}

TEST_F(DocumentTest, ANewDocumentInMidProtocolDropsTheWriterWithoutFinishing) {
  Start();
  FeedAll({"05,1,2\r\n", "05,2,3\r\n"});
  App().NewDocument();
  EXPECT_EQ(Doc().m_pWriter, nullptr);
  // The path outlives the writer, which lets a later error message still name the last file.
  EXPECT_EQ(Doc().m_szPath, PlainPath05());
  // Both lines are already on disk although the protocol was not finished, so dropping the writer
  // loses nothing.
  EXPECT_TRUE(BytesEqual("05,1,2\r\n05,2,3\r\n", ReadFileBytes(PlainPath05())));

  Feed("05,3,4\r\n");
  EXPECT_EQ(Doc().m_szPath, m_dataDir + "05/05052101.TXT");
  EXPECT_TRUE(BytesEqual("05,3,4\r\n", ReadFileBytes(m_dataDir + "05/05052101.TXT")));
  // No "Finished writing" entry stands between the two starts, so the log shows that the first
  // protocol was broken off.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 05/05052100.TXT",
                                                  "Started writing 05/05052101.TXT"}));
}

// ---- The power-fail keys at a start ----

TEST_F(DocumentTest, TheHeaderIsOnDiskBeforeOneProfileWriteNamesTheFileWithBothKeys) {
  App().EditSettings()->m_szHeader[0] = "Head";
  Start();
  Feed("05,1,2\r\n");

  // One atomic replacement: the old pair or the new one, never "Recover" 1 beside an old
  // "LastFile".
  ASSERT_EQ(m_snapshots.snapshots.size(), 1u);
  const auto& first = m_snapshots.snapshots[0];
  EXPECT_NE(first.profile.find("LastFile=" + PlainPath05()), std::string::npos) << first.profile;
  EXPECT_NE(first.profile.find("Recover=1"), std::string::npos) << first.profile;
  ASSERT_EQ(first.dataFiles.size(), 3u);  // the log, the new file and the writers' lock file
  bool sawFile = false;
  for (const auto& [path, bytes] : first.dataFiles) {
    if (path != PlainPath05()) continue;
    sawFile = true;
    // The snapshot holds the header without the first line. The order is therefore header, then
    // keys, then data, and the keys do not name a file that is not there yet.
    EXPECT_TRUE(BytesEqual("Head\r\n", bytes));
  }
  // Without this flag the loop would pass even if the new file were missing from the snapshot.
  EXPECT_TRUE(sawFile);
}

// ---- Errors of the file and of the line ----

TEST_F(DocumentTest, TransmissionErrorsNameTheCurrentFileEvenBeforeTheFirstLine) {
  Start();
  // With no path yet, the message is just the prefix and the given text.
  Doc().LogFileError(5, "<CE-4>");  // no file since program start
  FeedAll({"05,1,2\r\n", "EOP\r\n"});
  App().OnIdle();
  Doc().LogFileError(5, "<CE-12>");  // the next protocol has not begun
  Doc().LogFileError(5, nullptr);
  // The extra text is used for code 5 only, so "ignored" must not appear in the log.
  Doc().LogFileError(6, "ignored");
  Doc().LogFileError(7, nullptr);
  // 42 stands for an unlisted code: whatever is neither 5 nor 6 here is reported as a convert
  // error, as 7 is.
  Doc().LogFileError(42, nullptr);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "Transmission error in <CE-4>",
                            "Started writing 05/05052100.TXT",
                            "Finished writing 05/05052100.TXT",
                            "Transmission error in 05/05052100.TXT<CE-12>",
                            "Transmission error in 05/05052100.TXT",
                            "Output error in 05/05052100.TXT",
                            "Convert error in 05/05052100.TXT",
                            "Convert error in 05/05052100.TXT",
                        }));
}

// The two member pointers must name the same kind of call, since the test reads the count from one
// and sets the failing call in the other.
struct FaultCase {
  const char* label;
  int FaultyFileSystem::*counter;
  int FaultyFileSystem::*failAt;
  bool lineBytesReachDisk;  // a failing close comes after the bytes were written
  int error = EACCES;       // what the failing call reports
};

class FileFaultTest : public DocumentTest, public ::testing::WithParamInterface<FaultCase> {};

// A line the file refuses for good is logged, and it and the rest of the protocol go to the
// fallback file, which the log and the power-fail keys then name.
TEST_P(FileFaultTest, AFailingLineIsLoggedAndTheProtocolGoesOnInTheFallback) {
  const FaultCase& c = GetParam();
  Start();
  Feed("05,1,2\r\n");
  // The next call of that kind is the writer's, for the next line.
  m_files.error = c.error;
  // The fault is set by call number. If two opens have been made so far, it is set to 3, and the
  // next open fails. The fallback is opened and written within the same Feed, so the calls after
  // the failing one must go through.
  m_files.*c.failAt = m_files.*c.counter + 1;
  Feed("05,2,3\r\n");
  m_files.*c.failAt = 0;
  Feed("05,3,4\r\n");

  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 05/05052100.TXT",
                                                  "Output error in 05/05052100.TXT",
                                                  "Started writing ~/RECOVER.TXT"}));
  const std::string bytes = ReadFileBytes(PlainPath05());
  // When the close fails, the bytes are already in the file, so the line ends up in both files. A
  // possible duplicate is accepted so that the line is not lost.
  EXPECT_TRUE(BytesEqual(c.lineBytesReachDisk ? "05,1,2\r\n05,2,3\r\n" : "05,1,2\r\n", bytes));
  // The fallback begins with the refused line and not with the start of the protocol, so the whole
  // protocol is the two files read one after the other.
  EXPECT_TRUE(BytesEqual("05,2,3\r\n05,3,4\r\n", ReadFileBytes(App().RecoverFilePath())));
  EXPECT_EQ(LastFile(), App().RecoverFilePath());
  EXPECT_EQ(m_ui.fault, "Filing into ~/RECOVER.TXT: cannot write " + PlainPath05() + ": " +
                            std::strerror(c.error));
  EXPECT_EQ(Doc().GetLine(2), "05\t2\t3");
  EXPECT_NE(Doc().m_pWriter, nullptr);
  EXPECT_EQ(m_observer.updates, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Seam, FileFaultTest,
    ::testing::Values(FaultCase{"Open", &FaultyFileSystem::opens, &FaultyFileSystem::failOpenAt, false},
                      // An immutable or append-only file refuses the open for writing.
                      FaultCase{"OpenNotPermitted", &FaultyFileSystem::opens,
                                &FaultyFileSystem::failOpenAt, false, EPERM},
                      FaultCase{"Write", &FaultyFileSystem::writes, &FaultyFileSystem::failWriteAt, false},
                      FaultCase{"Close", &FaultyFileSystem::closes, &FaultyFileSystem::failCloseAt, true}),
    CaseLabel<FaultCase>);

struct CreateRefusedCase {
  const char* label;
  bool fallbackUsable;
};

class CreateRefusedTest : public DocumentTest,
                          public ::testing::WithParamInterface<CreateRefusedCase> {};

// The protocol's file is refused for good: the protocol goes to the fallback file; when that
// cannot be made either, the start fails and nothing names a file.
TEST_P(CreateRefusedTest, AFileThatCannotBeCreatedSendsTheProtocolToTheFallback) {
  const CreateRefusedCase& c = GetParam();
  // A folder at the fallback's path keeps a file from being made there, so the second choice fails
  // as well.
  if (!c.fallbackUsable) std::filesystem::create_directory(App().RecoverFilePath());
  // The match is on part of the path, so this refuses the protocol's own file and leaves the log
  // and the fallback usable.
  m_files.failPathsContaining = "05052100";
  Start();
  FeedAll({"05,1,2\r\n", "05,2,3\r\n", "EOP\r\n"});
  // The writer exists even when neither file could be made, unlike with an unknown output format.
  // The later lines therefore try to write again.
  ASSERT_NE(Doc().m_pWriter, nullptr);
  EXPECT_EQ(Doc().GetLine(2), "05\t2\t3");
  if (c.fallbackUsable) {
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing ~/RECOVER.TXT",
                                                    "Finished writing ~/RECOVER.TXT"}));
    EXPECT_TRUE(BytesEqual("05,1,2\r\n05,2,3\r\nEOP\r\n", ReadFileBytes(App().RecoverFilePath())));
    EXPECT_EQ(Pane(2), "P:05");
    EXPECT_EQ(m_observer.updates, 3);
    // The errno of the refused create, as the system gave it.
    EXPECT_EQ(m_ui.fault, "Filing into ~/RECOVER.TXT: cannot make " + PlainPath05() + ": " +
                              std::strerror(EACCES));
  } else {
    // The first line fails at the start, and the second line and the EOP each fail once more
    // against the fallback. No end is logged, because nothing was filed.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Output error in new file",
                                                    "Output error in ~/RECOVER.TXT",
                                                    "Output error in ~/RECOVER.TXT"}));
    EXPECT_EQ(Pane(2), "");
    EXPECT_EQ(LastFile(), "<absent>");
    // Three lines were fed, but the one whose start failed is not passed on to the observers.
    EXPECT_EQ(m_observer.updates, 2);
  }
  EXPECT_FALSE(FileExists(PlainPath05()));
}

INSTANTIATE_TEST_SUITE_P(Fallback, CreateRefusedTest,
                         ::testing::Values(CreateRefusedCase{"Usable", true},
                                           CreateRefusedCase{"AFolderInItsPlace", false}),
                         CaseLabel<CreateRefusedCase>);

TEST_F(DocumentTest, AMultiCalcLineWithTooFewFieldsIsAConvertError) {
  App().EditSettings()->m_nOutFormat[4] = 2;
  Start();
  // The second line has three fields where the first has six. It is logged and left out, and the
  // protocol stays in its own file: a line that cannot be converted does not lead to the fallback,
  // as a file error does.
  FeedAll({"05,1,12,3,100,0\r\n", "05,1,12\r\n", "EOP\r\n"});
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Started writing 05/5HL01001.DA",
                                                  "Convert error in 05/5HL01001.DA",
                                                  "Finished writing 05/5HL01001.DA"}));
  // The 40 bytes come from the first line alone; neither the short line nor the EOP changed them.
  EXPECT_TRUE(BytesEqual(FromHex("00 00 0C 00 00 00 00 00 00 00 C8 42 01 00 00 FF 00 00 C8 42"
                                 "00 00 20 41 01 00 00 FF 01 00 00 FF 00 00 00 00 03 00 00 00"),
                         ReadFileBytes(MultiCalcPath05())));
}

// ---- Closing while online ----

struct CloseCase {
  const char* label;
  BOOL online;
  std::vector<MsgAnswer> answers;
  BOOL allowed;
  std::size_t questions;
};

class CanCloseFrameTest : public DocumentTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CanCloseFrameTest, AsksOnlyWhileOnline) {
  const CloseCase& c = GetParam();
  Start();
  App().m_bOnline = c.online;
  m_ui.answers.assign(c.answers.begin(), c.answers.end());
  EXPECT_EQ(Doc().CanCloseFrame(), c.allowed);
  // Checked with ASSERT because messages[0] is read next and must exist.
  ASSERT_EQ(m_ui.messages.size(), c.questions);
  if (c.questions > 0) {
    EXPECT_EQ(m_ui.messages[0].text, "Quorvix Monitor is still online. Do you really want to quit?");
    EXPECT_EQ(m_ui.messages[0].buttons, MsgButtons::kYesNo);
    EXPECT_EQ(m_ui.messages[0].icon, MsgIcon::kNone);
  }
}

// Yes is the one answer that lets the frame close; Cancel counts as No. Offline has no answer
// queued because no question is expected.
INSTANTIATE_TEST_SUITE_P(
    Close, CanCloseFrameTest,
    ::testing::Values(CloseCase{"Offline", 0, {}, 1, 0},
                      CloseCase{"OnlineYes", 1, {MsgAnswer::kYes}, 1, 1},
                      CloseCase{"OnlineNo", 1, {MsgAnswer::kNo}, 0, 1},
                      CloseCase{"OnlineCancel", 1, {MsgAnswer::kCancel}, 0, 1}),
    CaseLabel<CloseCase>);

// ---- Observers ----

TEST_F(DocumentTest, EveryObserverIsToldOnceAndARemovedOneNoMore) {
  Start();
  RecordingObserver second;
  Doc().AddObserver(&second);
  // Adding the same observer again must have no effect; otherwise the counts below would be 2.
  Doc().AddObserver(&second);
  Doc().UpdateAllViews();
  Doc().SendInitialUpdate();
  // The document was given the address of a local object, so it has to be removed before the test
  // body ends.
  Doc().RemoveObserver(&second);
  Doc().UpdateAllViews();
  EXPECT_EQ(second.updates, 1);
  EXPECT_EQ(second.initialUpdates, 1);
  // The fixture's own observer stays registered and gets both updates, so removing one observer
  // leaves the others in place.
  EXPECT_EQ(m_observer.updates, 2);
}

// The lines as received reach the observers, commas and line ends intact, also in a protocol
// whose start failed; a first line that only ends a protocol is not handled and not told.
TEST_F(DocumentTest, ObserversGetEachHandledLineAsReceived) {
  Start();
  // Ends a protocol that never began, so this line must be missing from the received list below.
  FeedAll({"05,EOP\r\n"});
  App().OnIdle();
  FeedAll({"05,1,001,1,100.00,1.0,7\r\n", "05,1,002,2,200.00\r\n", "05,EOP\r\n"});
  // The list keeps commas and line ends, while the document's own copy of the same line has tabs.
  // Observers that parse fields depend on the raw form.
  EXPECT_EQ(m_observer.received,
            (std::vector<std::string>{"05,1,001,1,100.00,1.0,7\r\n", "05,1,002,2,200.00\r\n",
                                      "05,EOP\r\n"}));
  // Index 1 is the first received line, because the header line takes index 0 even when it is
  // empty.
  EXPECT_EQ(Doc().GetLine(1), "05\t1\t001\t1\t100.00\t1.0\t7");
}

}  // namespace

/*
 * Runs the plain and Excel text writers against files and compares the stored bytes exactly, line
 * ends included. In most tests Begin gives the path, WriteHeader puts the header line there and
 * each WriteLine appends to the same file, so the order of calls is the order of the bytes. Plain
 * lines are stored as given; Excel lines get tabs for commas and lose their line feeds, while
 * headers stay unconverted in both formats. Later tests make single file operations fail through
 * counters in m_files, or hold the file open elsewhere, to separate lines that are lost from lines
 * that wait.
 */
#include "output/CTextOutputFile.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/OutputFormat.h"
#include "OutputFixture.h"

namespace {

using std::string_literals::operator""s;

class TextOutputTest : public OutputFixture {};

TEST_F(TextOutputTest, WorkedExamplePlainAndExcel) {
  for (int nFormat : {fmtPlain, fmtExcel}) {
    auto writer = Writer(nFormat);
    const std::string path = Begin(*writer);
    EXPECT_TRUE(writer->WriteHeader("A\tB", path, 0));
    EXPECT_EQ(writer->WriteLine("05,1,12\r\n", path), LineResult::kHandled);
    // The Excel file mixes line ends: its header keeps CR LF, while the nine bytes of the data
    // line shrink to eight because the LF goes.
    const std::string expected =
        nFormat == fmtPlain ? "A\tB\r\n05,1,12\r\n" : "A\tB\r\n05\t1\t12\r";
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(path))) << kOutputFormatNames[nFormat];
  }
}

struct HeaderCase {
  const char* header;
  // 0 ends the header with CR LF, 1 with a bare CR, and 2 adds nothing.
  int nTerminator;
  const char* expected;  // the header line as stored
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << "header " << Hex(c.header) << " terminator " << c.nTerminator;
}

class HeaderLineTest : public TextOutputTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderLineTest, HeaderAndTerminatorThenTheFirstLine) {
  const HeaderCase& c = GetParam();
  for (int nFormat : {fmtPlain, fmtExcel}) {
    SCOPED_TRACE(kOutputFormatNames[nFormat]);
    auto writer = Writer(nFormat);
    const std::string path = Begin(*writer);
    EXPECT_TRUE(writer->WriteHeader(c.header, path, c.nTerminator));
    // The line shows where the header stopped: "Run 7" with terminator 2 runs straight into it and
    // gives "Run 71\r\n" in a plain file.
    EXPECT_EQ(writer->WriteLine("1\r\n", path), LineResult::kHandled);
    const std::string line = nFormat == fmtPlain ? "1\r\n" : "1\r";
    EXPECT_TRUE(BytesEqual(c.expected + line, ReadFileBytes(path)));
  }
}

// An empty header stores nothing, not even its terminator, and a value outside 0 to 2, here -3,
// adds no line end.
INSTANTIATE_TEST_SUITE_P(
    Terminators, HeaderLineTest,
    ::testing::Values(HeaderCase{"", 0, ""}, HeaderCase{"", 1, ""}, HeaderCase{"", 2, ""},
                      HeaderCase{"Run 7", 0, "Run 7\r\n"}, HeaderCase{"Run 7", 1, "Run 7\r"},
                      HeaderCase{"Run 7", 2, "Run 7"}, HeaderCase{"Run 7", -3, "Run 7"},
                      // Commas in the header stay commas, in Excel files too.
                      HeaderCase{"a,b\tc", 0, "a,b\tc\r\n"},
                      HeaderCase{"POWERFAIL RECOVERY\t", 0, "POWERFAIL RECOVERY\t\r\n"}));

TEST_F(TextOutputTest, ContinuedProtocolGetsASecondHeaderLine) {
  auto writer = Writer(fmtPlain);
  const std::string path = Begin(*writer);
  EXPECT_TRUE(writer->WriteHeader("H", path, 0));
  EXPECT_EQ(writer->WriteLine("05,1\r\n", path), LineResult::kHandled);
  // After the power cut a new writer continues the same file.
  auto resumed = Writer(fmtPlain);
  // WriteHeader appends to a file that already has content, so the first header and line must
  // survive. The resumed writer is given only the path and creates nothing.
  EXPECT_TRUE(resumed->WriteHeader("POWERFAIL RECOVERY\tH", path, 0));
  EXPECT_EQ(resumed->WriteLine("05,2\r\n", path), LineResult::kHandled);
  EXPECT_TRUE(
      BytesEqual("H\r\n05,1\r\nPOWERFAIL RECOVERY\tH\r\n05,2\r\n", ReadFileBytes(path)));
}

TEST_F(TextOutputTest, PlainKeepsTheWholeProtocolByteForByte) {
  // The s suffix keeps the text behind the embedded zeros; a plain literal would be cut at the
  // first one. "no line end" and the "\r\n" after it join up, as the writer adds no line end of
  // its own.
  const std::vector<std::string> lines = {
      "05,1,12,3,100,0\r\n",
      "05,\0zero\0,1\r\n"s,  // zero bytes do not end the line
      "\x80\xfe\xff high bytes\r\n",
      "",
      "no line end",
      "\r\n",
      "EOP\r\n",
  };
  auto writer = Writer(fmtPlain);
  const std::string path = Begin(*writer);
  EXPECT_TRUE(writer->WriteHeader("", path, 0));
  std::string expected;
  for (const std::string& line : lines) {
    EXPECT_EQ(writer->WriteLine(line, path), LineResult::kHandled);
    expected += line;
  }
  EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(path)));
}

TEST_F(TextOutputTest, ExcelTurnsCommasIntoTabsAndDropsLineFeeds) {
  struct Case {
    std::string line;
    std::string stored;
  };
  // Each LF is dropped wherever it stands, but every CR stays: "\r\r\n" becomes "\r\r". A lone
  // "\n" leaves nothing to store and still counts as handled.
  const Case cases[] = {
      {"1,,2", "1\t\t2"},
      {",x,", "\tx\t"},
      {"no commas\r\n", "no commas\r"},
      {"\n", ""},
      {"a\nb\n\n", "ab"},
      {"\r\r\n", "\r\r"},
      {"0,\0,1\n"s, "0\t\0\t1"s},
      {"EOP\r\n", "EOP\r"},
  };
  for (const Case& c : cases) {
    auto writer = Writer(fmtExcel);
    std::string path;
    // Each case starts on a newly created file without a header, so the whole content is the one
    // converted line.
    ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
    EXPECT_EQ(writer->WriteLine(c.line, path), LineResult::kHandled) << Hex(c.line);
    EXPECT_TRUE(BytesEqual(c.stored, ReadFileBytes(path))) << Hex(c.line);
  }
}

// A line of megabytes is filed whole and its work copy is not kept for the short lines after.
TEST_F(TextOutputTest, ExcelGivesBackTheWorkCopyOfALongLine) {
  auto writer = Writer(fmtExcel);
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
  // 4,194,304 digits without a comma or LF, so the stored form equals the input.
  const std::string big(std::size_t{4} << 20, '7');
  EXPECT_EQ(writer->WriteLine(big, path), LineResult::kHandled);
  EXPECT_EQ(writer->WriteLine("1,2\r\n", path), LineResult::kHandled);
  // WorkBytes is reached through the concrete class, hence the cast. The size is taken after the
  // short line, so it bounds what is kept by then, not what the long line needed.
  const auto* text = dynamic_cast<const CTextOutputFile*>(writer.get());
  ASSERT_NE(text, nullptr);
  EXPECT_LE(text->WorkBytes(), CTextOutputFile::kMaxKeptWork);
  EXPECT_EQ(ReadFileBytes(path), big + "1\t2\r");
}

TEST_F(TextOutputTest, MissingFileFailsWithoutCreatingIt) {
  const std::string path = DataDir() + "05/05052100.TXT";
  for (int nFormat : {fmtPlain, fmtExcel}) {
    auto writer = Writer(nFormat);
    EXPECT_FALSE(writer->WriteHeader("H", path, 0));
    // An empty header, like the lone LF below in Excel format, has no bytes to store, yet the
    // missing file is still reported.
    EXPECT_FALSE(writer->WriteHeader("", path, 0));
    EXPECT_EQ(writer->WriteLine("05,1\r\n", path), LineResult::kOutputError);
    EXPECT_EQ(writer->WriteLine("\n", path), LineResult::kOutputError);
    EXPECT_EQ(writer->WriteLine("05,1\r\n", ""), LineResult::kOutputError);
  }
  EXPECT_FALSE(FileExists(path));
}

// A step of the append that fails once, on the second line.
struct AppendFaultCase {
  const char* label;
  // The number of the call that is to fail, counted by the member that count points to.
  int FaultyFileSystem::*failAt;
  const int FaultyFileSystem::*count;
  bool secondLineStays;  // its bytes were written before the failure
};

void PrintTo(const AppendFaultCase& c, std::ostream* os) { *os << c.label; }

class AppendFaultTest : public TextOutputTest,
                        public ::testing::WithParamInterface<AppendFaultCase> {};

TEST_P(AppendFaultTest, FailingLineGivesOutputErrorAndTheWriterGoesOn) {
  const AppendFaultCase& c = GetParam();
  for (int nFormat : {fmtPlain, fmtExcel}) {
    SCOPED_TRACE(kOutputFormatNames[nFormat]);
    auto writer = Writer(nFormat);
    const std::string path = Begin(*writer);
    ASSERT_TRUE(writer->WriteHeader("H", path, 0));
    EXPECT_EQ(writer->WriteLine("1,a\r\n", path), LineResult::kHandled);
    // Picks the next call of this kind: after n calls, number n + 1 fails. The number has to be
    // relative because creating the file and earlier lines, and the first format's pass, have
    // already used some.
    m_files.*(c.failAt) = m_files.*(c.count) + 1;
    EXPECT_EQ(writer->WriteLine("2,b\r\n", path), LineResult::kOutputError);
    EXPECT_EQ(writer->WriteLine("3,c\r\n", path), LineResult::kHandled);

    const std::string second = nFormat == fmtPlain ? "2,b\r\n" : "2\tb\r";
    const std::string expected = nFormat == fmtPlain
                                     ? "H\r\n1,a\r\n" + (c.secondLineStays ? second : "") + "3,c\r\n"
                                     : "H\r\n1\ta\r" + (c.secondLineStays ? second : "") + "3\tc\r";
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(path)));
  }
}

TEST_P(AppendFaultTest, FailingHeaderGivesFalse) {
  const AppendFaultCase& c = GetParam();
  auto writer = Writer(fmtPlain);
  const std::string path = Begin(*writer);
  m_files.*(c.failAt) = m_files.*(c.count) + 1;
  // False does not mean the file is unchanged: after a failed sync or close the header is already
  // stored.
  EXPECT_FALSE(writer->WriteHeader("H", path, 0));
  EXPECT_EQ(writer->WriteLine("1\r\n", path), LineResult::kHandled);
  EXPECT_TRUE(BytesEqual(c.secondLineStays ? "H\r\n1\r\n" : "1\r\n", ReadFileBytes(path)));
}

// The labels become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, AppendFaultTest,
    ::testing::Values(
        AppendFaultCase{"Open", &FaultyFileSystem::failOpenAt, &FaultyFileSystem::opens, false},
        AppendFaultCase{"Write", &FaultyFileSystem::failWriteAt, &FaultyFileSystem::writes,
                        false},
        AppendFaultCase{"Sync", &FaultyFileSystem::failSyncAt, &FaultyFileSystem::syncs, true},
        AppendFaultCase{"Close", &FaultyFileSystem::failCloseAt, &FaultyFileSystem::closes,
                        true}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TextOutputTest, AFileHeldByAnotherWriterGetsTheLineWhenItIsFreeAgain) {
  auto writer = Writer(fmtPlain);
  const std::string path = Begin(*writer);
  {
    // The inner scope matters: the holder lets go of the file at the closing brace, before the
    // second line is written.
    auto holder = m_disk.Open(path, OpenMode::kWriteExisting);
    ASSERT_NE(holder, nullptr);
    // Handled here means accepted, not stored. Unlike the injected open failure, which loses its
    // line, a held file keeps the line for later.
    EXPECT_EQ(writer->WriteLine("05,1\r\n", path), LineResult::kHandled) << "the line waits";
    EXPECT_TRUE(BytesEqual("", ReadFileBytes(path)));
  }
  // The waiting line goes out ahead of the new one, so the protocol keeps its order.
  EXPECT_EQ(writer->WriteLine("05,2\r\n", path), LineResult::kHandled);
  EXPECT_TRUE(BytesEqual("05,1\r\n05,2\r\n", ReadFileBytes(path)));
}

}  // namespace

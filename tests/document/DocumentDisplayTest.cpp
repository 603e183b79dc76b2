// The document's display copy is bounded (the newest lines, each cut to a length) while the
// output file gets every line and every byte.
#include <cstdint>
#include <string>

#include "document/DocumentTestFixture.h"

namespace {

constexpr std::size_t kMaxLines = CQuorvixDoc::kMaxDisplayLines;
constexpr std::size_t kMaxLength = CQuorvixDoc::kMaxDisplayLineLength;

std::string ResultLine(std::size_t i) { return "05,1," + std::to_string(i) + ",60,100.5,3\r\n"; }

std::size_t CountOf(const std::string& text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// What the document holds: lines and bytes.
struct Held {
  std::size_t lines = 0;
  std::size_t longest = 0;
};
Held HeldBy(const CQuorvixDoc& doc) {
  Held held;
  held.lines = doc.m_lines.size();
  for (const std::string& line : doc.m_lines) held.longest = std::max(held.longest, line.size());
  return held;
}

class DocumentDisplay : public DocumentTest {
 protected:
  // Many lines at once, synced together as the receiver syncs a burst.
  void FeedMany(std::size_t from, std::size_t to) {
    Doc().SetDeferredSync(true);
    for (std::size_t i = from; i < to; ++i) Feed(ResultLine(i));
    Doc().SyncToDisk();
    Doc().SetDeferredSync(false);
  }
};

TEST_F(DocumentDisplay, ALongProtocolKeepsTheNewestLinesAndFilesEveryOne) {
  Start();
  const std::size_t total = kMaxLines + 2500;  // lines received, the first one included
  FeedMany(0, total);

  const std::string file = ReadFileBytes(PlainPath05());
  EXPECT_EQ(total, CountOf(file, '\n'));
  EXPECT_NE(std::string::npos, file.find(ResultLine(0)));
  EXPECT_NE(std::string::npos, file.find(ResultLine(total - 1)));

  EXPECT_EQ(kMaxLines, HeldBy(Doc()).lines);
  EXPECT_EQ(static_cast<std::int64_t>(total + 1), Doc().GetLineCount());  // with the header line
  EXPECT_EQ(static_cast<std::int64_t>(total + 1 - kMaxLines), Doc().GetFirstLine());
  // Lines keep their numbers: the newest is line `total`, the oldest held right after the
  // last dropped one; a dropped line reads as empty.
  EXPECT_EQ("05\t1\t" + std::to_string(total - 1) + "\t60\t100.5\t3", Doc().GetLine(Doc().GetLineCount() - 1));
  EXPECT_EQ("05\t1\t" + std::to_string(total - kMaxLines) + "\t60\t100.5\t3",
            Doc().GetLine(Doc().GetFirstLine()));
  EXPECT_EQ("", Doc().GetLine(Doc().GetFirstLine() - 1));
  EXPECT_EQ("", Doc().GetLine(0));
  EXPECT_EQ("", Doc().GetLine(Doc().GetLineCount()));
  EXPECT_GE(m_observer.updates, static_cast<int>(total));  // every line told its views

  // The next protocol's document starts over at line 0.
  Feed("EOP\r\n");
  App().OnIdle();
  EXPECT_EQ(1, Doc().GetLineCount());
  EXPECT_EQ(0, Doc().GetFirstLine());
}

TEST_F(DocumentDisplay, TextThatNeverStartsAProtocolIsHeldBounded) {
  Start();
  const std::size_t total = 3 * kMaxLines;
  for (std::size_t i = 0; i < total; ++i) Feed("no protocol here, line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(kMaxLines, HeldBy(Doc()).lines);
  EXPECT_EQ("no protocol here\t line " + std::to_string(total - 1),
            Doc().GetLine(Doc().GetLineCount() - 1));
}

TEST_F(DocumentDisplay, ALongLineIsFiledWholeAndShownCut) {
  Start();
  Feed(ResultLine(0));
  std::string longLine = "05,1,";
  for (std::size_t i = 0; longLine.size() < 3 * kMaxLength; ++i) longLine += std::to_string(i) + ",";
  longLine += "\r\n";
  Feed(longLine);
  EXPECT_TRUE(BytesEqual(ResultLine(0) + longLine, ReadFileBytes(PlainPath05())));
  const std::string& shown = Doc().GetLine(2);
  ASSERT_EQ(kMaxLength, shown.size());
  std::string shaped = longLine.substr(0, kMaxLength);
  std::replace(shaped.begin(), shaped.end(), ',', '\t');
  EXPECT_EQ(shaped, shown);

  // Unshaped lines (a first line that cannot start a protocol) are cut too.
  Feed("EOP\r\n");
  App().OnIdle();
  Feed("xx" + std::string(5 * kMaxLength, 'y'));
  EXPECT_EQ(kMaxLength, Doc().GetLine(1).size());
}

TEST_F(DocumentDisplay, TextAppendedToALineStaysWithinTheLength) {
  Start();
  std::string& line = Doc().AddLine();
  for (int i = 0; i < 500; ++i) Doc().AppendToLine(line, "<CE-8>");
  EXPECT_EQ(kMaxLength, line.size());
  EXPECT_EQ("<CE-8><CE-8>", line.substr(0, 12));
}

// Lines of markers reported on their own, before the protocol's first line, can push the
// header line out; the file's header is still the header, and only the header.
TEST_F(DocumentDisplay, TheHeaderIsFiledWhenItsLineWasDroppedBeforeTheFirstLine) {
  App().EditSettings()->m_szHeader[0] = "Sample,CPM";
  Start();
  Doc().SetDisplayLimit(2);
  for (int i = 0; i < 3; ++i) Doc().AppendToLine(Doc().AddLine(), "<CE-8>");
  ASSERT_GT(Doc().GetFirstLine(), 0);
  Feed(ResultLine(0));
  EXPECT_TRUE(BytesEqual("Sample,CPM\r\n" + ResultLine(0), ReadFileBytes(PlainPath05())));
  EXPECT_EQ(2u, HeldBy(Doc()).lines);
}

TEST_F(DocumentDisplay, TheDisplayLimitHoldsAtLeastTheHeaderAndTheLineBeingHandled) {
  App().EditSettings()->m_szHeader[0] = "H";
  Start();
  Doc().SetDisplayLimit(0);
  Feed(ResultLine(0));
  EXPECT_EQ(2u, HeldBy(Doc()).lines);
  EXPECT_EQ("H", Doc().GetLine(0));
  Feed(ResultLine(1));
  EXPECT_EQ(1, Doc().GetFirstLine());
  EXPECT_TRUE(BytesEqual("H\r\n" + ResultLine(0) + ResultLine(1), ReadFileBytes(PlainPath05())));

  Doc().SetDisplayLimit(1u << 30);  // never more than the built-in bound
  FeedMany(0, kMaxLines + 10);
  EXPECT_EQ(kMaxLines, HeldBy(Doc()).lines);
}

// The arrival times go with the lines they stamp: each handled line the time the clock gave as
// it was handled, the header line and a line shown only for a marker none, and a line dropped
// takes its time with it, so the time of a held line is never another line's.
TEST_F(DocumentDisplay, ArrivalTimesStayWithTheirLines) {
  Start();
  EXPECT_EQ(nullptr, Doc().GetArrivalTime(0)) << "no clock: no times";
  Feed(ResultLine(0));
  EXPECT_EQ(nullptr, Doc().GetArrivalTime(1));

  Doc().SetArrivalClock(&m_parts.clock);
  Doc().SetDisplayLimit(4);
  const auto at = [](int second) { return LocalTime{1996, 5, 21, 23, 59, second}; };
  for (int i = 1; i <= 3; ++i) {
    m_parts.clock.Set(at(10 * i));
    Feed(ResultLine(static_cast<std::size_t>(i)));
  }
  Doc().AppendToLine(Doc().AddLine(), "<CE-8>");  // a marker on a line of its own
  // Held now: lines 2 to 5 (two dropped); line 5 is the marker's.
  ASSERT_EQ(2, Doc().GetFirstLine());
  struct Case {
    std::int64_t line;
    int second;  // -1: no time
  };
  const Case cases[] = {{0, -1}, {1, -1}, {2, 10}, {3, 20}, {4, 30}, {5, -1}, {6, -1}};
  for (const Case& c : cases) {
    const LocalTime* time = Doc().GetArrivalTime(c.line);
    if (c.second < 0) {
      EXPECT_EQ(nullptr, time) << "line " << c.line;
      continue;
    }
    ASSERT_NE(nullptr, time) << "line " << c.line;
    EXPECT_EQ(c.second, time->second) << "line " << c.line;
    EXPECT_EQ("05\t1\t" + std::to_string(c.line - 1) + "\t60\t100.5\t3", Doc().GetLine(c.line));
  }

  // The next document starts without times; its header line has none.
  App().NewDocument();
  EXPECT_EQ(nullptr, Doc().GetArrivalTime(0));
  m_parts.clock.Set(at(59));
  Feed(ResultLine(9));
  ASSERT_NE(nullptr, Doc().GetArrivalTime(1));
  EXPECT_EQ(59, Doc().GetArrivalTime(1)->second);
}

}  // namespace

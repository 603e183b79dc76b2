/*
 * Checks the audit journal's format: one JSON line per entry, chained by SHA-256 hashes. An entry
 * is hashed over its canonical text without the hash field, then written as a line that includes
 * the hash, and the next entry carries that hash as its prev. The first tests check hashing,
 * writing and parsing against a text spelled out by hand. The fixture then builds a chain over two
 * monthly files, which the tests alter in different ways to see where Verify stops and what reason
 * it gives. The last test runs the same check on the example in the README.
 */
#include "audit/AuditFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audit/Sha256.h"
#include "platform/PosixFileSystem.h"
#include "support/TestFiles.h"

namespace {

audit::Entry WorkedEntry() {
  audit::Entry entry;
  entry.seq = 7;
  entry.time = "2026-12-25T14:02:33.123Z";
  entry.local = "2026-12-25T15:02:33.123+01:00";
  entry.user = "lab";
  entry.host = "bench-1";
  entry.program = "quorvix-capture";
  entry.version = "1.0.0";
  entry.event = "setting-changed";
  // The keys are deliberately not in sorted order, so the tests show that the nested object is
  // sorted as well: key, new, old, section.
  entry.details = R"({"section":"Port","key":"Baud","old":"2400","new":"9600"})";
  entry.prev = std::string(64, 'a');
  return entry;
}

// The canonical bytes of WorkedEntry, spelled out: compact, keys sorted, the details' keys too,
// without "hash".
const char* const kWorkedCanonical =
    R"({"details":{"key":"Baud","new":"9600","old":"2400","section":"Port"},)"
    R"("event":"setting-changed","host":"bench-1","local":"2026-12-25T15:02:33.123+01:00",)"
    R"("prev":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
    R"("program":"quorvix-capture","seq":7,"time":"2026-12-25T14:02:33.123Z","user":"lab",)"
    R"("version":"1.0.0"})";

TEST(AuditSha256, KnownVectors) {
  // These are the published digests of the empty text and of "abc", so the hash is checked against
  // values that do not come from this code.
  EXPECT_EQ(audit::Sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(audit::Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(AuditSha256, OfAFileReadInPiecesIsTheHashOfItsBytes) {
  TempDir dir;
  std::string bytes;
  // 200,000 bytes, zero bytes among them, go through the file reader and must hash like the same
  // bytes held in memory.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
  WriteFileBytes(dir / "big", bytes);
  PosixFileSystem files;
  std::string hex;
  std::int64_t size = 0;
  ASSERT_TRUE(audit::Sha256OfFile(files, dir / "big", hex, &size));
  EXPECT_EQ(hex, audit::Sha256Hex(bytes));
  EXPECT_EQ(size, 200000);
  // A missing file is reported as a failure rather than hashed as empty content; the size argument
  // may be left out.
  EXPECT_FALSE(audit::Sha256OfFile(files, dir / "missing", hex));
}

TEST(AuditFormat, MonthFileName) {
  EXPECT_EQ(audit::MonthFileName(2026, 12), "AUDIT/202612.jsonl");
  // The month is padded to two digits, so January is 202701 and the names sort in order of time.
  EXPECT_EQ(audit::MonthFileName(2027, 1), "AUDIT/202701.jsonl");
}

TEST(AuditFormat, HashIsOverTheCanonicalBytesWithoutTheHash) {
  audit::Entry entry = WorkedEntry();
  EXPECT_EQ(audit::HashOf(entry), audit::Sha256Hex(kWorkedCanonical));
  // A hash cannot cover itself, so whatever the field already holds must not change the result.
  entry.hash = "ignored";
  EXPECT_EQ(audit::HashOf(entry), audit::Sha256Hex(kWorkedCanonical));
}

TEST(AuditFormat, LineHasTheHashAmongTheSortedKeysAndParsesBack) {
  audit::Entry entry = WorkedEntry();
  entry.hash = audit::HashOf(entry);
  const std::string line = audit::LineOf(entry);
  std::string expected = kWorkedCanonical;
  // Replacing zero characters inserts the hash in front of "host", its place in sorted order,
  // since "hash" comes after "event" and before "host".
  expected.replace(expected.find(R"("host")"), 0, R"("hash":")" + entry.hash + R"(",)");
  EXPECT_EQ(line, expected);
  // The journal separates entries by line feeds, so a line feed within an entry would split it in
  // two.
  EXPECT_EQ(line.find('\n'), std::string::npos);

  audit::Entry back;
  ASSERT_TRUE(audit::ParseLine(line, back));
  EXPECT_EQ(back.seq, 7U);
  EXPECT_EQ(back.details, R"({"key":"Baud","new":"9600","old":"2400","section":"Port"})");
  EXPECT_EQ(back.hash, entry.hash);
  // Parsing and writing again must give the same hash and the same bytes, because Verify can work
  // only from what it reads back.
  EXPECT_EQ(audit::HashOf(back), entry.hash);
  EXPECT_EQ(audit::LineOf(back), line);
}

TEST(AuditFormat, TextThatIsNoUtf8IsHashedAsItReadsBack) {
  audit::Entry entry = WorkedEntry();
  // A lone 0xFC is not valid UTF-8, which JSON text requires, so the name cannot be stored byte
  // for byte. The hash must cover the text as it will read back; one taken over the original bytes
  // would not match after parsing.
  entry.user = "m\xfcller";  // a Latin-1 login name
  entry.host = "h\xf6st";
  entry.hash = audit::HashOf(entry);
  audit::Entry back;
  ASSERT_TRUE(audit::ParseLine(audit::LineOf(entry), back));
  EXPECT_EQ(audit::HashOf(back), entry.hash);
}

TEST(AuditFormat, ParseRefusesWhatIsNoEntry) {
  audit::Entry entry = WorkedEntry();
  entry.hash = audit::HashOf(entry);
  const std::string line = audit::LineOf(entry);
  // The last of these lacks its closing brace, as a line cut short would.
  std::vector<std::string> bad = {
      "", "not json", "[1,2]", line.substr(0, line.size() - 1),
  };
  for (const char* key : {"seq", "time", "local", "user", "host", "program", "version", "event",
                          "details", "prev", "hash"}) {
    std::string without = line;
    const std::size_t at = without.find(std::string("\"") + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    // The position is that of the opening quote, so one further is the key's first letter: "seq"
    // becomes "Xeq". The line is still valid JSON, and the refusal must come from the missing key.
    without.replace(at + 1, 1, "X");  // the key is no longer there
    bad.push_back(without);
  }
  std::string seqAsText = line;
  // The seven characters of "seq":7 are replaced by the number in quotes, so a value of the wrong
  // type is refused too.
  seqAsText.replace(seqAsText.find("\"seq\":7"), 7, "\"seq\":\"7\"");
  bad.push_back(seqAsText);
  std::string detailsAsText = line;
  // Makes details a string and hands its object to a new key y, which keeps the braces balanced.
  // The line stays valid JSON, but details is no longer an object.
  detailsAsText.replace(detailsAsText.find("\"details\":{"), 11, "\"details\":\"x\",\"y\":{");
  bad.push_back(detailsAsText);
  for (const std::string& text : bad) {
    audit::Entry out;
    EXPECT_FALSE(audit::ParseLine(text, out)) << text;
  }
}

// A journal of five entries over two months' files, and its tamperings.
class AuditVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first entry has no predecessor, so its prev is the fixed kZeroHash.
    std::string prev = audit::kZeroHash;
    for (std::uint64_t seq = 1; seq <= 5; ++seq) {
      audit::Entry entry = WorkedEntry();
      entry.seq = seq;
      entry.event = seq == 1 ? "start" : "online";
      entry.details = R"({"n":)" + std::to_string(seq) + "}";
      // prev must be set before the hash is taken, because the hash covers it. That is what makes
      // a change in one entry show in the entries after it.
      entry.prev = prev;
      entry.hash = audit::HashOf(entry);
      prev = entry.hash;
      lines.push_back(audit::LineOf(entry));
      hashes.push_back(entry.hash);
    }
    // Entries 1 to 3 go to November and 4 and 5 to December, so the link from entry 4 to entry 3
    // crosses the two files.
    Write({lines[0], lines[1], lines[2]}, {lines[3], lines[4]});
  }

  void Write(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    std::string a, b;
    for (const std::string& line : first) a += line + "\n";
    for (const std::string& line : second) b += line + "\n";
    WriteFileBytes(november(), a);
    WriteFileBytes(december(), b);
  }

  audit::Check Run(std::vector<audit::Entry>* entries = nullptr) {
    // The files are passed oldest first; the chain is followed through them in this order.
    return audit::Verify(files, {november(), december()}, entries);
  }

  std::string november() const { return dir / "202611.jsonl"; }
  std::string december() const { return dir / "202612.jsonl"; }

  TempDir dir;
  PosixFileSystem files;
  std::vector<std::string> lines;
  std::vector<std::string> hashes;
};

TEST_F(AuditVerify, AnUntouchedJournalIsWhole) {
  std::vector<audit::Entry> entries;
  const audit::Check check = Run(&entries);
  EXPECT_TRUE(check.whole) << check.reason;
  EXPECT_EQ(check.entries, 5U);
  EXPECT_EQ(check.lastSeq, 5U);
  EXPECT_EQ(check.lastHash, hashes[4]);
  ASSERT_EQ(entries.size(), 5U);
  EXPECT_EQ(entries[3].prev, hashes[2]);  // the month's first entry carries the last hash
}

TEST_F(AuditVerify, EmptyAndMissingFiles) {
  // No files, or an empty one, count as a whole journal, but a named file that cannot be read does
  // not.
  EXPECT_TRUE(audit::Verify(files, {}).whole);
  WriteFileBytes(dir / "empty.jsonl", "");
  EXPECT_TRUE(audit::Verify(files, {dir / "empty.jsonl"}).whole);
  const audit::Check missing = audit::Verify(files, {dir / "missing.jsonl"});
  EXPECT_FALSE(missing.whole);
  EXPECT_EQ(missing.reason, "the file cannot be read");
}

struct Tampering {
  const char* name;
  // Gets the lines of November and of December, in that order, and alters either or both.
  std::function<void(std::vector<std::string>&, std::vector<std::string>&)> change;
  bool inDecember;
  // The line is counted from 1 within its own file, while seq runs on over both files.
  std::uint64_t line;
  std::uint64_t seq;
  const char* reason;
  // How many entries were accepted before the break, over both files.
  std::uint64_t entriesBefore;
};

TEST_F(AuditVerify, EachTamperingBreaksTheChainAtItsEntry) {
  const std::string flippedHash = [&] {
    std::string line = lines[1];
    const std::size_t at = line.find("\"n\":2");
    // In the five characters "n":2 the digit stands at offset 4. The text still parses, but its
    // stored hash belongs to the old digit.
    line[at + 4] = '3';  // one byte of the details
    return line;
  }();
  const audit::Entry base = [&] {
    audit::Entry entry;
    EXPECT_TRUE(audit::ParseLine(lines[4], entry));
    return entry;
  }();
  const std::string forged = [&] {
    audit::Entry entry = base;
    entry.seq = 6;
    // Sequence number and prev are right here, so the invented hash is the one thing that can give
    // the line away.
    entry.prev = hashes[4];
    entry.event = "stop";
    entry.hash = std::string(64, 'f');
    return audit::LineOf(entry);
  }();
  const std::string forgedWithRightHashWrongPrev = [&] {
    audit::Entry entry = base;
    entry.seq = 6;
    // Its own hash is correct, but prev is that of the fourth entry where the fifth is due, so
    // just the link is wrong.
    entry.prev = hashes[3];
    entry.hash = audit::HashOf(entry);
    return audit::LineOf(entry);
  }();
  const std::string wrongSeq = [&] {
    audit::Entry entry = base;
    // Link and hash are right, but the number is 9 where 6 is due.
    entry.seq = 9;
    entry.prev = hashes[4];
    entry.hash = audit::HashOf(entry);
    return audit::LineOf(entry);
  }();
  const std::string padded = [&] {
    std::string line = lines[2];
    // The added blank does not change the parsed entry or the hash computed from it. The line is
    // refused only because its bytes differ from the canonical text.
    line.replace(line.find(",\"event\""), 1, ", ");
    return line;
  }();

  const Tampering cases[] = {
      {"flip a byte of the details", [&](auto& a, auto&) { a[1] = flippedHash; }, false, 2, 2,
       "the hash does not match its entry", 1},
      {"flip a byte into no JSON", [&](auto& a, auto&) { a[0][0] = '['; }, false, 1, 1,
       "the line is no entry", 0},
      {"flip a byte of the hash", [&](auto&, auto& b) { b[0][b[0].find("\"hash\":\"") + 8] ^= 1; },
       true, 1, 4, "the hash does not match its entry", 3},
      {"remove a line", [&](auto& a, auto&) { a.erase(a.begin() + 1); }, false, 2, 2,
       "its previous hash is not the hash of the entry before it", 1},
      {"remove the first line of a month",
       [&](auto&, auto& b) { b.erase(b.begin()); }, true, 1, 4,
       "its previous hash is not the hash of the entry before it", 3},
      {"swap two lines", [&](auto& a, auto&) { std::swap(a[1], a[2]); }, false, 2, 2,
       "its previous hash is not the hash of the entry before it", 1},
      {"swap across the months", [&](auto& a, auto& b) { std::swap(a[2], b[0]); }, false, 3, 3,
       "its previous hash is not the hash of the entry before it", 2},
      {"append a forged line with a wrong hash", [&](auto&, auto& b) { b.push_back(forged); },
       true, 3, 6, "the hash does not match its entry", 5},
      {"append a line hashed right but chained wrong",
       [&](auto&, auto& b) { b.push_back(forgedWithRightHashWrongPrev); }, true, 3, 6,
       "its previous hash is not the hash of the entry before it", 5},
      {"append a line with a sequence number that jumps",
       [&](auto&, auto& b) { b.push_back(wrongSeq); }, true, 3, 6,
       "its sequence number does not follow the one before it", 5},
      {"add a blank to a line", [&](auto& a, auto&) { a[2] = padded; }, false, 3, 3,
       "the entry is not written in its canonical form", 2},
      {"an empty line", [&](auto& a, auto&) { a.insert(a.begin() + 1, ""); }, false, 2, 2,
       "the line is no entry", 1},
  };
  for (const Tampering& tampering : cases) {
    // Every case starts from fresh copies of the untouched lines, so the changes do not add up.
    std::vector<std::string> a(lines.begin(), lines.begin() + 3);
    std::vector<std::string> b(lines.begin() + 3, lines.end());
    tampering.change(a, b);
    Write(a, b);
    std::vector<audit::Entry> entries;
    const audit::Check check = Run(&entries);
    EXPECT_FALSE(check.whole) << tampering.name;
    EXPECT_EQ(check.file, tampering.inDecember ? december() : november()) << tampering.name;
    EXPECT_EQ(check.line, tampering.line) << tampering.name;
    EXPECT_EQ(check.seq, tampering.seq) << tampering.name;
    EXPECT_EQ(check.reason, tampering.reason) << tampering.name;
    EXPECT_EQ(check.entries, tampering.entriesBefore) << tampering.name;
    // The entries handed back must stop at the break as well, so that a caller gets none from
    // beyond it.
    EXPECT_EQ(entries.size(), tampering.entriesBefore) << tampering.name;
  }
}

TEST_F(AuditVerify, ALastLineWithoutItsLineFeedIsATornEntry) {
  // The fifth entry is cut after 40 bytes and has no line feed, as when a write was interrupted.
  // It has a reason of its own, distinct from a complete line that is no entry.
  WriteFileBytes(december(), lines[3] + "\n" + lines[4].substr(0, 40));
  const audit::Check check = Run();
  EXPECT_FALSE(check.whole);
  EXPECT_EQ(check.file, december());
  EXPECT_EQ(check.line, 2U);
  EXPECT_EQ(check.reason, "a torn last entry");
  // Last hash and number remain those of the last whole entry, the fourth.
  EXPECT_EQ(check.lastHash, hashes[3]);
  EXPECT_EQ(check.lastSeq, 4U);
}

}  // namespace

namespace {

// The README's example journal is a whole chain, with an entry of each event.
TEST(AuditReadme, TheExampleJournalIsWholeAndHasEveryEvent) {
  const std::string readme = ReadFileBytes(QUORVIX_README);
  const std::size_t start = readme.find("```jsonl\n");
  ASSERT_NE(start, std::string::npos);
  // The opening fence with its line feed is 9 characters long, so the journal begins right after
  // it. The text up to the closing fence keeps its last line feed, without which the final entry
  // would count as torn.
  const std::size_t from = start + 9;
  const std::size_t end = readme.find("```", from);
  ASSERT_NE(end, std::string::npos);
  TempDir dir;
  WriteFileBytes(dir / "202612.jsonl", readme.substr(from, end - from));
  PosixFileSystem files;
  std::vector<audit::Entry> entries;
  const audit::Check check = audit::Verify(files, {dir / "202612.jsonl"}, &entries);
  EXPECT_TRUE(check.whole) << check.reason << " at line " << check.line;
  std::set<std::string> events;
  for (const audit::Entry& entry : entries) events.insert(entry.event);
  // The sets must be equal, so an event missing from the example fails the test, and so does one
  // that is not listed here.
  EXPECT_EQ(events, (std::set<std::string>{"start", "stop", "online", "offline", "device-lost",
                                           "device-back", "recovery", "protocol-started",
                                           "protocol-finished", "output-fault", "output-resumed",
                                           "setting-changed", "log-entries-deleted",
                                           "audit-broken", "audit-torn"}));
}

}  // namespace

/*
 * Checks the journal against real files in a temporary directory: where an entry lands, how it
 * chains to the one before it, and what a new start does with a damaged month file. The tests of
 * the fixture open a journal on a data directory, append events at times taken from the fake
 * clock, and read the month file back through audit::ParseLine or audit::Verify. Open comes before
 * Append, since it tells the journal its directory. A second journal opened on the same directory
 * stands for a restart. The last test needs no journal and checks the time conversion alone.
 */
#include "audit/AuditJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/AuditFormat.h"
#include "support/FakeAuditClock.h"
#include "platform/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/RecordingFileSystem.h"
#include "support/TestFiles.h"

namespace {

using nlohmann::json;

// In an entry these come back as user, host, program and version, in this order.
const AuditIdentity kWho{"lab", "bench-1", "quorvix-capture", "1.0.0"};

// A last line without a line feed still counts, while a closing line feed adds no empty line:
// "a\nb" and "a\nb\n" both give two lines, and empty input gives none.
std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The index counts from 0 and the file is read afresh on each call. With an index past the end the
// test fails but runs on with a default entry, because a gtest ASSERT cannot be used in a function
// that returns a value.
audit::Entry EntryAt(const std::string& file, std::size_t index) {
  audit::Entry entry;
  const std::vector<std::string> lines = LinesOf(ReadFileBytes(file));
  EXPECT_LT(index, lines.size());
  if (index < lines.size()) {
    EXPECT_TRUE(audit::ParseLine(lines[index], entry)) << lines[index];
  }
  return entry;
}

class AuditJournalTest : public ::testing::Test {
 protected:
  std::string December() const { return dir / "AUDIT/202612.jsonl"; }
  // Reads through the plain file system even when the journal under test writes through a wrapper,
  // so the check sees what really reached the files.
  audit::Check VerifyAll(AuditJournal& journal) { return audit::Verify(files, journal.MonthFiles()); }

  TempDir dir;
  PosixFileSystem files;
  FakeAuditClock clock;
};

TEST_F(AuditJournalTest, AnEntryIsSyncedAndClosedBeforeAppendReturns) {
  // The recording starts before Open, so the exact comparison at the end also demands that opening
  // an empty data directory adds no call to the list.
  RecordingFileSystem recording(files, dir.Path());
  AuditJournal journal(recording, clock, kWho);
  journal.Open(dir.Path());
  ASSERT_TRUE(journal.Append("online", json::object()));
  const std::string first = ReadFileBytes(December());
  ASSERT_TRUE(journal.Append("offline", json::object()));
  // Only the bytes added by the second append, since the recorded write names the length of what
  // was written and not of the file.
  const std::string second = ReadFileBytes(December()).substr(first.size());
  const std::vector<std::string> expected = {
      // the folder, the new file and their entries made durable
      "mkdir AUDIT",
      "syncdir .",
      "open AUDIT/202612.jsonl",
      "write AUDIT/202612.jsonl end " + std::to_string(first.size()),
      "sync AUDIT/202612.jsonl",
      "close AUDIT/202612.jsonl",
      "syncdir AUDIT/",
      // the next entry: open, append, sync, close
      "open AUDIT/202612.jsonl",
      "write AUDIT/202612.jsonl end " + std::to_string(second.size()),
      "sync AUDIT/202612.jsonl",
      "close AUDIT/202612.jsonl",
  };
  EXPECT_EQ(recording.calls, expected);
}

TEST_F(AuditJournalTest, EntriesCarryWhoWhenAndTheirChain) {
  AuditJournal journal(files, clock, kWho);
  journal.Open(dir.Path());
  ASSERT_TRUE(journal.Append("online", json::object()));
  // Moves 33.123 s on to 34.623 s, the time expected of the second entry.
  clock.ms += 1500;
  ASSERT_TRUE(journal.Append("setting-changed", {{"section", "COMSettings"}, {"key", "Baud"}}));
  const audit::Entry one = EntryAt(December(), 0);
  const audit::Entry two = EntryAt(December(), 1);
  EXPECT_EQ(one.seq, 1U);
  // Nothing comes before the first entry, so a fixed hash stands in for the previous one.
  EXPECT_EQ(one.prev, audit::kZeroHash);
  EXPECT_EQ(one.time, "2026-12-25T14:02:33.123Z");
  EXPECT_EQ(one.local, "2026-12-25T15:02:33.123+01:00");
  EXPECT_EQ(one.user, "lab");
  EXPECT_EQ(one.host, "bench-1");
  EXPECT_EQ(one.program, "quorvix-capture");
  EXPECT_EQ(one.version, "1.0.0");
  EXPECT_EQ(one.event, "online");
  EXPECT_EQ(one.details, "{}");
  EXPECT_EQ(two.seq, 2U);
  EXPECT_EQ(two.prev, one.hash);
  EXPECT_EQ(two.time, "2026-12-25T14:02:34.623Z");
  // The keys come out sorted, although "section" was given first: nlohmann::json keeps object keys
  // in order, which gives the same details the same text.
  EXPECT_EQ(two.details, R"({"key":"Baud","section":"COMSettings"})");
  EXPECT_EQ(journal.LastHash(), two.hash);
  EXPECT_TRUE(VerifyAll(journal).whole);
}

TEST_F(AuditJournalTest, TheFirstEntryOfAMonthCarriesTheLastHashOfTheMonthBefore) {
  AuditJournal journal(files, clock, kWho);
  journal.Open(dir.Path());
  clock.ms = 1796083199999;  // 2026-11-30T23:59:59.999Z (00:59:59.999 in Berlin, December)
  ASSERT_TRUE(journal.Append("online", json::object()));
  // One millisecond more is midnight UTC, so this entry belongs in the December file.
  clock.ms += 1;
  ASSERT_TRUE(journal.Append("offline", json::object()));
  const audit::Entry last = EntryAt(dir / "AUDIT/202611.jsonl", 0);
  const audit::Entry first = EntryAt(December(), 0);
  EXPECT_EQ(last.local, "2026-12-01T00:59:59.999+01:00");  // the file goes by UTC
  EXPECT_EQ(LinesOf(ReadFileBytes(dir / "AUDIT/202611.jsonl")).size(), 1U);
  EXPECT_EQ(first.prev, last.hash);
  // The sequence number runs on across months and does not restart with the new file.
  EXPECT_EQ(first.seq, 2U);

  // And a new start goes on from the newest month.
  AuditJournal again(files, clock, kWho);
  // This journal has appended nothing, so the hash and the number 2 checked next can come only
  // from the files that Open reads.
  again.Open(dir.Path());
  EXPECT_EQ(again.LastHash(), first.hash);
  EXPECT_EQ(again.LastSeq(), 2U);
  const audit::Check check = VerifyAll(again);
  EXPECT_TRUE(check.whole) << check.reason;
  EXPECT_EQ(check.entries, 2U);
}

TEST_F(AuditJournalTest, ATornLastEntryIsKeptAsideAndRecorded) {
  struct Case {
    const char* name;
    std::string tail;  // what a cut left behind the two whole entries
  };
  const Case cases[] = {
      {"a line without its line feed", R"({"details":{},"event":"onl)"},
      {"a line that does not parse", "{\"details\":{},\"ev\x00\x00\x00\n"},
      {"zeros where the line was", std::string(40, '\0')},
  };
  for (const Case& c : cases) {
    // A directory for each case, so that a torn file kept by one case does not show up in the
    // listing of the next.
    TempDir data;
    {
      AuditJournal journal(files, clock, kWho);
      journal.Open(data.Path());
      ASSERT_TRUE(journal.Append("start", json::object()));
      ASSERT_TRUE(journal.Append("online", json::object()));
    }
    const std::string path = data / "AUDIT/202612.jsonl";
    const std::string whole = ReadFileBytes(path);
    WriteFileBytes(path, whole + c.tail);

    AuditJournal journal(files, clock, kWho);
    std::vector<audit::Entry> entries;
    // The caller gets the two entries that were whole before the repair. The audit-torn entry that
    // Open itself appends is not among them, although the file then holds three.
    journal.Open(data.Path(), &entries);
    EXPECT_EQ(entries.size(), 2U) << c.name;
    EXPECT_EQ(NamesIn(data / "AUDIT"),
              (std::vector<std::string>{"202612.jsonl", "202612.jsonl.torn-3"}))
        << c.name;
    EXPECT_TRUE(BytesEqual(c.tail, ReadFileBytes(data / "AUDIT/202612.jsonl.torn-3"))) << c.name;
    const std::string now = ReadFileBytes(path);
    // The repair must leave the whole entries byte for byte as they were, or their hashes would no
    // longer match.
    EXPECT_EQ(now.substr(0, whole.size()), whole) << c.name;
    // Index 2 is where the torn bytes began: they have left the journal, and the record of them
    // takes their place in the chain.
    const audit::Entry torn = EntryAt(path, 2);
    EXPECT_EQ(torn.event, "audit-torn") << c.name;
    EXPECT_EQ(torn.seq, 3U) << c.name;
    EXPECT_EQ(json::parse(torn.details),
              json({{"file", "AUDIT/202612.jsonl"},
                    {"line", 3},
                    {"bytes", c.tail.size()},
                    {"kept", "AUDIT/202612.jsonl.torn-3"}}))
        << c.name;
    const audit::Check check = audit::Verify(files, journal.MonthFiles());
    EXPECT_TRUE(check.whole) << c.name << ": " << check.reason;
    EXPECT_EQ(check.entries, 3U) << c.name;
  }
}

TEST_F(AuditJournalTest, ABrokenChainIsRecordedAndTheChainGoesOnFromTheLastEntry) {
  {
    AuditJournal journal(files, clock, kWho);
    journal.Open(dir.Path());
    for (const char* event : {"start", "online", "offline", "stop"}) {
      ASSERT_TRUE(journal.Append(event, json::object()));
    }
  }
  std::vector<std::string> lines = LinesOf(ReadFileBytes(December()));
  // Leaves the entries numbered 1, 3 and 4. Each line gets its line feed back below, so the gap is
  // the one difference from the file as written.
  lines.erase(lines.begin() + 1);  // a line removed
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  WriteFileBytes(December(), bytes);
  const audit::Entry last = EntryAt(December(), 2);

  AuditJournal journal(files, clock, kWho);
  journal.Open(dir.Path());
  const audit::Entry broken = EntryAt(December(), 3);
  EXPECT_EQ(broken.event, "audit-broken");
  EXPECT_EQ(json::parse(broken.details),
            json({{"file", "AUDIT/202612.jsonl"},
                  {"line", 2},
                  {"seq", 2},
                  {"reason", "its previous hash is not the hash of the entry before it"}}));
  EXPECT_EQ(broken.prev, last.hash);
  // Goes on from the last entry in the file, so it is 4 + 1 = 5, not a count of the lines left.
  EXPECT_EQ(broken.seq, last.seq + 1);
  // The check still finds the first break, not the entry that tells of it.
  const audit::Check check = VerifyAll(journal);
  EXPECT_FALSE(check.whole);
  EXPECT_EQ(check.line, 2U);

  // The next start finds the same break, already recorded: no second entry for it.
  AuditJournal again(files, clock, kWho);
  again.Open(dir.Path());
  // Three entries left after the removal and one audit-broken. A journal that recorded the same
  // break at each start would hold five.
  EXPECT_EQ(LinesOf(ReadFileBytes(December())).size(), 4U);
  EXPECT_EQ(again.LastHash(), broken.hash);
}

TEST_F(AuditJournalTest, AnEntryThatCannotBeWrittenWaitsChainedForTheNext) {
  FaultyFileSystem faulty(files);
  AuditJournal journal(faulty, clock, kWho);
  journal.Open(dir.Path());
  ASSERT_TRUE(journal.Append("start", json::object()));
  faulty.failWritesWith = ENOSPC;
  // False means that the entry is not on the disk yet, not that it is dropped: the journal keeps
  // it and writes it with the next append that works.
  EXPECT_FALSE(journal.Append("online", json::object()));
  EXPECT_EQ(LinesOf(ReadFileBytes(December())).size(), 1U);  // the half line taken back
  faulty.failWritesWith = 0;
  ASSERT_TRUE(journal.Append("offline", json::object()));
  // The one successful append wrote both entries, the waiting one first. The other order would
  // break the chain, since "offline" was chained to "online".
  EXPECT_EQ(EntryAt(December(), 1).event, "online");
  EXPECT_EQ(EntryAt(December(), 2).event, "offline");
  const audit::Check check = VerifyAll(journal);
  EXPECT_TRUE(check.whole) << check.reason;
  EXPECT_EQ(check.entries, 3U);
}

// The night summer time ends in Berlin: 02:00 to 03:00 local comes twice. Every entry keeps
// its UTC time and its offset, so the two 02:30 are told apart and the entries stay in order.
TEST_F(AuditJournalTest, TheDayDaylightSavingTimeEndsKeepsTimesInOrderAndUnambiguous) {
  AuditJournal journal(files, clock, kWho);
  journal.Open(dir.Path());
  struct Step {
    std::int64_t ms;
    const char* utc;
    const char* local;
  };
  // The instant at which the offset falls from two hours to one, 01:00 UTC. The steps lie half an
  // hour before it, 1 ms before, on it, and half an hour and two hours after.
  const std::int64_t end = FakeAuditClock::kSummerEnd;
  const Step steps[] = {
      {end - 1800000, "2026-10-25T00:30:00.000Z", "2026-10-25T02:30:00.000+02:00"},
      {end - 1, "2026-10-25T00:59:59.999Z", "2026-10-25T02:59:59.999+02:00"},
      {end, "2026-10-25T01:00:00.000Z", "2026-10-25T02:00:00.000+01:00"},
      {end + 1800000, "2026-10-25T01:30:00.000Z", "2026-10-25T02:30:00.000+01:00"},
      {end + 7200000, "2026-10-25T03:00:00.000Z", "2026-10-25T04:00:00.000+01:00"},
  };
  for (const Step& step : steps) {
    clock.ms = step.ms;
    ASSERT_TRUE(journal.Append("online", json::object()));
  }
  std::vector<audit::Entry> entries;
  const audit::Check check = audit::Verify(files, journal.MonthFiles(), &entries);
  ASSERT_TRUE(check.whole) << check.reason;
  // Stops the test on a mismatch, because the loop below uses the same index for both lists.
  ASSERT_EQ(entries.size(), std::size(steps));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].time, steps[i].utc);
    EXPECT_EQ(entries[i].local, steps[i].local);
    if (i > 0) {
      // Holds because the UTC text has a fixed width. The local text would fail here: 02:59:59.999
      // is followed by 02:00:00.000.
      EXPECT_LT(entries[i - 1].time, entries[i].time);  // the text sorts as the time
    }
  }
  EXPECT_NE(entries[0].local, entries[3].local);  // both 02:30 local, told apart by the offset
}

// The offset is given in seconds: -18000 is five hours west, 19800 is five and a half hours east.
TEST(AuditMoment, OffsetsWestAndEastAndTimesBefore1970) {
  EXPECT_EQ(audit::MomentOf(0, -18000).local, "1969-12-31T19:00:00.000-05:00");
  EXPECT_EQ(audit::MomentOf(0, 19800).local, "1970-01-01T05:30:00.000+05:30");
  // Has to round down, not toward zero: -1 ms is the last millisecond of 1969, with a fraction of
  // .999.
  EXPECT_EQ(audit::MomentOf(-1, 0).utc, "1969-12-31T23:59:59.999Z");
  const audit::Moment moment = audit::MomentOf(1798207353123, 3600);
  EXPECT_EQ(moment.year, 2026);
  EXPECT_EQ(moment.month, 12);
}

}  // namespace

/*
 * Writes hash-chained journals into a temporary data directory, loads them through AuditViewModel
 * and checks the months, rows, filters and status text that come out. SixEntries supplies the
 * common journal; a test changes it in memory or on disk first and calls the fixture's Load
 * afterwards, which reads the directory afresh into a new model. Tampered journals go through one
 * parameterized test that checks where verification stops. Other tests put a failing or recording
 * file system under the model, or let AuditJournal write the files. The last two call static text
 * helpers and need no journal.
 */
#include "audit/AuditViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "audit/AuditJournal.h"
#include "platform/PosixFileSystem.h"
#include "support/AuditJournals.h"
#include "support/FakeAuditClock.h"
#include "support/RecordingFileSystem.h"
#include "support/TestFiles.h"

namespace {

using audittest::Journal;

// Relative to the data directory. The same strings serve as keys into Journal::files, as paths on
// disk and as the names expected in MonthFiles() and the status text, so all of these must agree.
constexpr const char* kNov = "AUDIT/202611.jsonl";
constexpr const char* kDec = "AUDIT/202612.jsonl";

// Six entries over two months: November's last day, then three local days of December. The
// second entry is after midnight in local time, still November in UTC: its month file is
// November's, its day is December 1st.
Journal SixEntries() {
  Journal journal;
  journal.Add("start", R"({"program":"quorvix"})", "2026-11-30T08:00:00.000Z",
              "2026-11-30T09:00:00.000+01:00");
  journal.Add("online", R"({"port":"COM1"})", "2026-11-30T23:30:00.000Z",
              "2026-12-01T00:30:00.000+01:00");
  // The one entry with its own user and host, which the row shows as "anna@bench-2". The others
  // take the defaults of Add.
  journal.Add("setting-changed", R"({"section":"Port","key":"Baud","old":"2400","new":"9600"})",
              "2026-12-01T10:00:00.000Z", "2026-12-01T11:00:00.000+01:00", "anna", "bench-2");
  // The digits 1234 are what the ByteFlipped case searches for in this entry's line; changing the
  // size here breaks that case.
  journal.Add("protocol-finished", R"({"file":"05/05120100.TXT","sha256":"ab12","size":1234})",
              "2026-12-02T10:00:00.000Z", "2026-12-02T11:00:00.000+01:00");
  journal.Add("online", R"({"port":"COM1"})", "2026-12-03T07:00:00.000Z",
              "2026-12-03T08:00:00.000+01:00");
  journal.Add("offline", "{}", "2026-12-03T16:00:00.000Z", "2026-12-03T17:00:00.000+01:00");
  return journal;
}

class AuditViewModelTest : public ::testing::Test {
 protected:
  // Builds a new model on each call, so a test can change the files and load again. A reference
  // returned by an earlier call dangles after that, because the old model is destroyed.
  AuditViewModel& Load() {
    m_model = std::make_unique<AuditViewModel>(m_disk, m_dir.Path());
    m_model->Load();
    return *m_model;
  }
  // Reads through m_model, so Load must have run first; before that the pointer is null. The
  // result follows the current filter.
  std::vector<std::uint64_t> ShownSeqs() const {
    std::vector<std::uint64_t> seqs;
    for (std::size_t i = 0; i < m_model->ShownCount(); ++i) seqs.push_back(m_model->ShownRow(i).seq);
    return seqs;
  }

  // Members are destroyed in reverse order: the model goes first, then the file system it was
  // given, and the directory last.
  TempDir m_dir;
  PosixFileSystem m_disk;
  std::unique_ptr<AuditViewModel> m_model;
};

TEST_F(AuditViewModelTest, AWholeJournalIsReadAcrossItsMonthsInOrder) {
  SixEntries().WriteTo(m_dir.Path());
  // Beside the month files: a torn entry kept aside, other files, a folder. None is read.
  WriteFileBytes(m_dir / "AUDIT/202612.jsonl.torn", "{\"seq\":7");
  WriteFileBytes(m_dir / "AUDIT/notes.txt", "x\n");
  // Seven digits where a month file has six, so the right extension alone must not be enough.
  WriteFileBytes(m_dir / "AUDIT/2026121.jsonl", "x\n");
  ASSERT_EQ(::mkdir((m_dir / "AUDIT/202701.jsonl").c_str(), 0755), 0);

  // The folder made above carries a perfectly good month name, 202701.jsonl, so a name check alone
  // would list a third month here.
  const AuditViewModel& model = Load();
  EXPECT_EQ(model.MonthFiles(), (std::vector<std::string>{kNov, kDec}));
  EXPECT_TRUE(model.Chain().whole) << model.Chain().reason;
  EXPECT_EQ(model.StatusText(), "The audit trail is whole: 6 entries from 2026-11-30 to 2026-12-03");
  EXPECT_EQ(model.EntryCount(), 6U);
  EXPECT_EQ(ShownSeqs(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));

  // Rows are indexed from 0 while sequence numbers start at 1, so index 2 is entry 3. Its time
  // loses the milliseconds and keeps the offset, set apart by a space.
  const AuditViewModel::Row row = model.ShownRow(2);
  EXPECT_EQ(row.seq, 3U);
  EXPECT_EQ(row.time, "2026-12-01 11:00:00 +01:00");
  EXPECT_EQ(row.who, "anna@bench-2");
  EXPECT_EQ(row.event, "setting-changed");
  EXPECT_EQ(row.details, "section: Port, key: Baud, old: 2400, new: 9600");
}

TEST_F(AuditViewModelTest, EventsAndDaysPresentAndTheFiltersOverThem) {
  SixEntries().WriteTo(m_dir.Path());
  AuditViewModel& model = Load();
  // Distinct names in alphabetical order: six entries give five names because "online" occurs
  // twice.
  EXPECT_EQ(model.Events(), (std::vector<std::string>{"offline", "online", "protocol-finished",
                                                      "setting-changed", "start"}));
  // The local day: the second entry is on December 1st although UTC still says November 30th.
  EXPECT_EQ(model.Days(), (std::vector<std::string>{"2026-11-30", "2026-12-01", "2026-12-02",
                                                    "2026-12-03"}));
  // An empty string leaves that filter open, and two filled ones must both match. "online" alone
  // gives 2 and 5, December 3rd alone would give 5 and 6, so together they leave 5. "offline" and
  // December 1st each match something, but no entry has both. Values that do not occur in the
  // journal give an empty list, not an error.
  const struct {
    const char* event;
    const char* day;
    std::vector<std::uint64_t> shown;
  } cases[] = {
      {"", "", {1, 2, 3, 4, 5, 6}},
      {"online", "", {2, 5}},
      {"", "2026-12-01", {2, 3}},
      {"", "2026-11-30", {1}},
      {"online", "2026-12-03", {5}},
      {"offline", "2026-12-01", {}},
      {"recovery", "", {}},
      {"", "2026-12-24", {}},
  };
  for (const auto& c : cases) {
    // One model serves all cases, so each call must replace the filter before it and not narrow it
    // further.
    model.SetFilter(c.event, c.day);
    EXPECT_EQ(ShownSeqs(), c.shown) << "event '" << c.event << "' day '" << c.day << "'";
    // EntryCount counts the journal and ignores the filter; only ShownCount and ShownRow follow
    // it.
    EXPECT_EQ(model.EntryCount(), 6U);
  }
}

// Each way of tampering with the journal: the viewer says where the chain breaks and why, and
// shows only the entries before it.
struct BreakCase {
  // Becomes the suffix of the generated test's name, so it must be unique and made of letters,
  // digits or underscores. The test body also compares it to pick out TornLastEntry.
  const char* name;
  // Edits the lines in memory before they are written. Hashes are not recomputed, which is what
  // leaves the chain broken.
  std::function<void(Journal&)> tamper;
  const char* status;
  // Entries verified before the break, which is also the index of the first row shown as
  // unchecked.
  std::size_t checked;
  std::size_t entries;  // all shown, the unchecked ones after the checked ones
};

// Lets GoogleTest print the case's name when it fails; without it the struct would be dumped as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const BreakCase& c) { return out << c.name; }

class AuditViewModelBreakTest : public AuditViewModelTest,
                                public ::testing::WithParamInterface<BreakCase> {};

// Entries from the break onwards stay visible, but their rows are marked unchecked. Each case
// therefore gives two counts: ByteFlipped has 3 checked out of 6 shown, so rows 0 to 2 are checked
// and rows 3 to 5 are not.
TEST_P(AuditViewModelBreakTest, SaysWhereTheChainBreaks) {
  Journal journal = SixEntries();
  GetParam().tamper(journal);
  journal.WriteTo(m_dir.Path());
  // A torn entry is a cut in the written bytes and not a changed line, so it is made on disk after
  // WriteTo, and the case's own tamper function does nothing. Ten bytes off the end leave the last
  // December entry incomplete.
  if (std::string(GetParam().name) == "TornLastEntry") {
    const std::string bytes = journal.Bytes(kDec);
    WriteFileBytes(m_dir / kDec, bytes.substr(0, bytes.size() - 10));
  }
  const AuditViewModel& model = Load();
  EXPECT_FALSE(model.Chain().whole);
  EXPECT_EQ(model.StatusText(), GetParam().status);
  EXPECT_EQ(model.CheckedCount(), GetParam().checked);
  EXPECT_EQ(model.EntryCount(), GetParam().entries);
  // Fatal on purpose: the loop below indexes the rows against the expected counts.
  ASSERT_EQ(model.ShownCount(), GetParam().entries);
  for (std::size_t i = 0; i < model.ShownCount(); ++i) {
    EXPECT_EQ(model.ShownRow(i).checked, i < GetParam().checked) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tamperings, AuditViewModelBreakTest,
    ::testing::Values(
        BreakCase{"ByteFlipped",
                  [](Journal& j) {
                    std::string& line = j.files[kDec][1];  // the fourth entry
                    // Turns the size 1234 into 9234. The line is still valid JSON with the same
                    // length, so only its hash can give the change away.
                    line[line.find("1234")] = '9';
                  },
                  "The audit trail is broken at AUDIT/202612.jsonl line 2: the hash does not "
                  "match its entry (3 entries before it; 3 entries from there on, unchecked)",
                  3, 6},
        BreakCase{"LineRemoved", [](Journal& j) { j.files[kDec].erase(j.files[kDec].begin() + 1); },
                  "The audit trail is broken at AUDIT/202612.jsonl line 2: its previous hash is "
                  "not the hash of the entry before it (3 entries before it; 2 entries from "
                  "there on, unchecked)",
                  3, 5},
        BreakCase{"LinesSwapped", [](Journal& j) { std::swap(j.files[kDec][0], j.files[kDec][1]); },
                  "The audit trail is broken at AUDIT/202612.jsonl line 1: its previous hash is "
                  "not the hash of the entry before it (2 entries before it; 4 entries from "
                  "there on, unchecked)",
                  2, 6},
        BreakCase{"FirstMonthRemoved", [](Journal& j) { j.files.erase(kNov); },
                  "The audit trail is broken at AUDIT/202612.jsonl line 1: its previous hash is "
                  "not the hash of the entry before it (no entry before it; 4 entries from "
                  "there on, unchecked)",
                  0, 4},
        BreakCase{"FirstEntryForged",
                  [](Journal& j) {
                    std::string& line = j.files[kNov][0];
                    // Swaps the user for another name of equal length. As this is the very first
                    // entry, nothing before it is verified and all 6 rows are unchecked.
                    line.replace(line.find("\"lab\""), 5, "\"eve\"");
                  },
                  "The audit trail is broken at AUDIT/202611.jsonl line 1: the hash does not "
                  "match its entry (no entry before it; 6 entries from there on, unchecked)",
                  0, 6},
        BreakCase{"ForgedLineAppended",
                  [](Journal& j) {
                    // Copies entry 6 and changes only its number, so the copy keeps entry 6's hash
                    // and its link to entry 5. Both are wrong for a seventh entry; the expected
                    // message shows that the entry's own hash is reported first.
                    std::string forged = j.files[kDec].back();
                    forged.replace(forged.find("\"seq\":6"), 7, "\"seq\":7");
                    j.files[kDec].push_back(forged);
                  },
                  "The audit trail is broken at AUDIT/202612.jsonl line 5: the hash does not "
                  "match its entry (6 entries before it; 1 entry from there on, unchecked)",
                  6, 7},
        BreakCase{"NotJson", [](Journal& j) { j.files[kNov][1] = "garbage"; },
                  "The audit trail is broken at AUDIT/202611.jsonl line 2: the line is no entry "
                  "(1 entry before it; 4 entries from there on, unchecked)",
                  1, 5},
        BreakCase{"TornLastEntry", [](Journal&) {},
                  "The audit trail is broken at AUDIT/202612.jsonl line 4: a torn last entry "
                  "(5 entries before it)",
                  5, 5}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(AuditViewModelTest, NoJournalOrAnEmptyOne) {
  // No AUDIT folder exists at this point. A missing journal counts as whole, since there is no
  // break to report.
  EXPECT_EQ(Load().StatusText(),
            "There is no audit trail yet: the data directory has no month file in AUDIT/");
  EXPECT_TRUE(m_model->Chain().whole);
  EXPECT_EQ(m_model->ShownCount(), 0U);
  EXPECT_TRUE(m_model->Events().empty());
  // Now the folder and a month file exist but the file has no bytes, which must read differently
  // from a journal that was never begun.
  ASSERT_EQ(::mkdir((m_dir / "AUDIT").c_str(), 0755), 0);
  WriteFileBytes(m_dir / kDec, "");
  EXPECT_EQ(Load().StatusText(), "The audit trail is whole and holds no entry yet");
}

// A folder that is there but cannot be listed is not taken for a journal that was never begun.
TEST_F(AuditViewModelTest, AFolderThatCannotBeListedIsSaidSo) {
  // Real entries lie on disk, so the count of 0 at the end can come only from the failed listing.
  SixEntries().WriteTo(m_dir.Path());
  struct Unlistable final : FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    // Fails without touching the output list and sets the error only now, as a system call would.
    // The model takes the reason for its message from LastError; EACCES reads "Permission denied".
    bool ListDirectory(const std::string&, std::vector<DirectoryEntry>&) override {
      m_error = EACCES;
      return false;
    }
    int LastError() const override { return m_error; }
    int m_error = 0;
  } unlistable(m_disk);
  // Built by hand because Load would hand the model the plain m_disk.
  AuditViewModel model(unlistable, m_dir.Path());
  model.Load();
  EXPECT_EQ(model.StatusText(),
            "The audit trail cannot be read: the folder AUDIT cannot be listed (Permission denied)");
  EXPECT_EQ(model.EntryCount(), 0U);
}

TEST_F(AuditViewModelTest, CountsWithThousandsAndOneDay) {
  Journal journal;
  // All entries share one day, so the status says "on" that day instead of "from ... to", and 1234
  // is written with a thousands separator.
  for (int i = 0; i < 1234; ++i) {
    journal.Add("online", "{}", "2026-12-25T10:00:00.000Z", "2026-12-25T11:00:00.000+01:00");
  }
  journal.WriteTo(m_dir.Path());
  EXPECT_EQ(Load().StatusText(), "The audit trail is whole: 1,234 entries on 2026-12-25");
  Journal one;
  one.Add("start", "{}", "2026-12-25T10:00:00.000Z", "2026-12-25T11:00:00.000+01:00");
  // Writes the same month file again, replacing the 1,234 entries. The status then uses the
  // singular "1 entry".
  one.WriteTo(m_dir.Path());
  EXPECT_EQ(Load().StatusText(), "The audit trail is whole: 1 entry on 2026-12-25");
}

// Autumn's change of daylight saving time: the hour from 02:00 to 03:00 comes twice; the
// entries stay in the chain's order and their offsets tell them apart, on one day.
TEST_F(AuditViewModelTest, TheRepeatedHourOfDaylightSavingTimeStaysUnambiguous) {
  // UTC moves forward from 00:30 to 01:10 while the local clock goes back from 02:30 to 02:10.
  // Sorting by local time would turn the two rows round.
  Journal journal;
  journal.Add("online", "{}", "2026-10-25T00:30:00.000Z", "2026-10-25T02:30:00.000+02:00");
  journal.Add("offline", "{}", "2026-10-25T01:10:00.000Z", "2026-10-25T02:10:00.000+01:00");
  journal.WriteTo(m_dir.Path());
  AuditViewModel& model = Load();
  model.SetFilter("", "2026-10-25");
  ASSERT_EQ(model.ShownCount(), 2U);
  EXPECT_EQ(model.ShownRow(0).time, "2026-10-25 02:30:00 +02:00");
  EXPECT_EQ(model.ShownRow(1).time, "2026-10-25 02:10:00 +01:00");
}

// The viewer only reads, and takes no lock: a writer holding the month's file open (with its
// exclusive lock) is neither kept out nor keeps the viewer out.
TEST_F(AuditViewModelTest, ReadsWithoutWritingOrLocking) {
  SixEntries().WriteTo(m_dir.Path());
  // Stays open until the test ends, so the whole load below runs beside an active writer.
  std::unique_ptr<IFile> writer = m_disk.Open(m_dir / kDec, OpenMode::kWriteExisting);
  ASSERT_NE(writer, nullptr);
  RecordingFileSystem recording(m_disk, m_dir.Path());
  AuditViewModel model(recording, m_dir.Path());
  model.Load();
  EXPECT_TRUE(model.Chain().whole) << model.Chain().reason;
  EXPECT_EQ(model.EntryCount(), 6U);
  // The rfind calls with position 0 test for a prefix. A recorded call of another kind, or one
  // outside AUDIT/, fails and is printed.
  for (const std::string& call : recording.calls) {
    EXPECT_TRUE(call.rfind("open AUDIT/", 0) == 0 || call.rfind("close AUDIT/", 0) == 0) << call;
  }
}

// What the program's own writer leaves, across the night summer time ends and into the next
// month: whole, in order, the repeated hour told apart by its offset.
TEST_F(AuditViewModelTest, ReadsWhatTheJournalsWriterWrote) {
  FakeAuditClock clock;
  // The first two identity fields come back in the row as "lab@bench-1".
  AuditJournal journal(m_disk, clock, AuditIdentity{"lab", "bench-1", "quorvix", "1.0.0"});
  clock.ms = FakeAuditClock::kSummerEnd - 30 * 60 * 1000;  // 02:30+02:00
  journal.Open(m_dir.Path());
  // An explicit empty object; a default-constructed nlohmann::json would be null.
  ASSERT_TRUE(journal.Append("online", nlohmann::json::object()));
  clock.ms = FakeAuditClock::kSummerEnd + 10 * 60 * 1000;  // 02:10+01:00
  ASSERT_TRUE(journal.Append("setting-changed", {{"section", "COMSettings"}, {"key", "Baud"},
                                                 {"old", "2"}, {"new", "4"}, {"via", "dialog"}}));
  // Seven days on, the local time is November 1st, 02:10, so this entry belongs in a new month
  // file and its link to the previous entry crosses the files.
  clock.ms += 7LL * 24 * 3600 * 1000;  // November
  ASSERT_TRUE(journal.Append("offline", nlohmann::json::object()));
  // The AuditJournal is still alive here, so the model reads files whose writer has not been
  // destroyed.
  AuditViewModel& model = Load();
  EXPECT_EQ(model.MonthFiles(), (std::vector<std::string>{"AUDIT/202610.jsonl", kNov}));
  EXPECT_TRUE(model.Chain().whole) << model.Chain().reason;
  EXPECT_EQ(model.StatusText(), "The audit trail is whole: 3 entries from 2026-10-25 to 2026-11-01");
  ASSERT_EQ(model.ShownCount(), 3U);
  EXPECT_EQ(model.ShownRow(0).time, "2026-10-25 02:30:00 +02:00");
  EXPECT_EQ(model.ShownRow(1).time, "2026-10-25 02:10:00 +01:00");
  EXPECT_EQ(model.ShownRow(1).who, "lab@bench-1");
  EXPECT_EQ(model.ShownRow(1).details, "section: COMSettings, key: Baud, old: 2, new: 4, via: dialog");
}

// A fraction of any tested length is dropped, and an offset, a Z or nothing at all may follow the
// seconds. Text that is not a time comes back unchanged, so a damaged value stays visible.
TEST(AuditViewModelText, LocalTime) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-25T15:02:33.123+01:00", "2026-12-25 15:02:33 +01:00"},
      {"2026-07-01T09:00:00.5-04:00", "2026-07-01 09:00:00 -04:00"},
      {"2026-12-25T14:02:33Z", "2026-12-25 14:02:33 Z"},
      {"2026-12-25T14:02:33", "2026-12-25 14:02:33"},
      {"yesterday", "yesterday"},
      {"", ""},
  };
  for (const auto& [local, shown] : cases) EXPECT_EQ(AuditViewModel::LocalTimeText(local), shown);
}

// Known keys come in a fixed reading order whatever their order in the JSON, and the others follow
// by name: "count" precedes "alpha" and "zeta". An empty string is shown as "" so that it can be
// seen, nested values stay compact JSON, and text that does not parse is returned as it is.
TEST(AuditViewModelText, Details) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"key":"Baud","new":"9600","old":"2400","section":"Port"})",
       "section: Port, key: Baud, old: 2400, new: 9600"},
      {R"({"file":"05/05120100.TXT","sha256":"ab12","size":1234})",
       "file: 05/05120100.TXT, size: 1234, sha256: ab12"},
      {R"({"new":"x","old":"","via":"dialog"})", R"(old: "", new: x, via: dialog)"},
      {R"({"file":"05/05120100.TXT","format":"Plain","protocol":5})",
       "protocol: 5, format: Plain, file: 05/05120100.TXT"},
      {R"({"settings":{"Port":{"Baud":"2"}},"stopped":true})",
       R"(stopped: true, settings: {"Port":{"Baud":"2"}})"},
      {R"({"file":null})", "file: null"},
      {R"({"zeta":true,"alpha":[1,2],"count":3})", "count: 3, alpha: [1,2], zeta: true"},
      {R"({"first":{"a":1}})", R"(first: {"a":1})"},
      {"{}", ""},
      {"not json", "not json"},
  };
  for (const auto& [details, shown] : cases) {
    EXPECT_EQ(AuditViewModel::ReadableDetails(details), shown) << details;
  }
}

}  // namespace

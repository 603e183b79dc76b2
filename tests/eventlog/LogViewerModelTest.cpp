/*
 * Tests the model behind a list of log entries: `Load` reads the log, rows run from the newest
 * entry down, deletes change the list alone, and `Save` writes the remaining entries back, oldest
 * first. In between, the log can grow, be replaced or vanish, so `Save` has to look at the file
 * again and join what is new there to what the list kept. The tests build logs from numbered
 * entries and compare the whole file afterwards. A failed `Load` bars a later `Save` from touching
 * the file, and a failed `Save` leaves the log as it was.
 */
#include "eventlog/LogViewerModel.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/LogTestFiles.h"
#include "support/TestFiles.h"

using logtest::Append;
using logtest::Log;
using logtest::LogOf;
using logtest::Range;
using Status = LogViewerModel::Status;

namespace {

// A file system whose opened files fail every read.
class UnreadableFiles final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    auto file = target().Open(path, mode);
    // A failed open is passed on as null, so it stays a failed open and is not taken for a failed
    // read.
    if (!file) return file;
    return std::make_unique<FailingRead>(std::move(file));
  }

 private:
  class FailingRead final : public FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    // -1 reports an error, whereas 0 would look like the end of the file. The open itself
    // succeeds, which lets a test tell `kCantRead` from `kCantOpen`.
    std::int64_t Read(void*, std::size_t) override { return -1; }
  };
};

class LogViewerModelTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string LogPath() const { return m_dir / "QUORVIX.LOG"; }
  void WriteLog(const std::string& bytes) const { WriteFileBytes(LogPath(), bytes); }
  [[nodiscard]] std::string ReadLog() const { return ReadFileBytes(LogPath()); }
  // The model gets the path and reads nothing until `Load`, so a test can still prepare the log
  // after making it.
  [[nodiscard]] LogViewerModel Model(BOOL limitOn, std::int16_t limit) {
    return LogViewerModel(m_files, LogPath(), limitOn, limit);
  }

  TempDir m_dir;
  PosixFileSystem m_files;
};

// `entries` is what the log holds before loading. `limit` counts only when `limitOn` is set.
struct LimitCase {
  const char* name;
  int entries;
  BOOL limitOn;
  std::int16_t limit;
  int shown;  // the newest `shown` entries
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

class LogViewerLimitTest : public LogViewerModelTest,
                           public ::testing::WithParamInterface<LimitCase> {};

// The list shows the newest entries up to the limit, newest on top; OK without changes leaves
// exactly those in the log, oldest first.
TEST_P(LogViewerLimitTest, ShowsNewestAndKeepsThemAtOk) {
  const LimitCase& c = GetParam();
  WriteLog(Log(c.entries));
  LogViewerModel model = Model(c.limitOn, c.limit);
  ASSERT_EQ(model.Load(), Status::kOk);
  // The count is the log's own and ignores the limit: with 250 entries and a limit of 100 it stays
  // 250 while the list has 100 rows.
  EXPECT_EQ(model.EntryCount(), c.entries);
  ASSERT_EQ(model.ItemCount(), static_cast<std::size_t>(c.shown));
  for (int row = 0; row < c.shown; ++row) {
    // Row 0 is the newest: of 250 entries it shows number 249, and row 99 shows number 150.
    ASSERT_EQ(model.ItemText(static_cast<std::size_t>(row)), logtest::EntryText(c.entries - 1 - row))
        << "row " << row;
  }
  ASSERT_EQ(model.Save(), Status::kOk);
  // `Log` takes how many entries and the number of the first, here 100 from number 150 on. The
  // limit thus shortens the file itself at OK, not just the view.
  EXPECT_TRUE(BytesEqual(Log(c.shown, c.entries - c.shown), ReadLog()));
}

// A limit of 0, or a negative one taken as 0, shows nothing and so leaves an empty log after OK.
// "LimitOff" carries a limit of 100 that must have no effect, and the last row runs the largest
// count a log can have.
INSTANTIATE_TEST_SUITE_P(
    Limits, LogViewerLimitTest,
    ::testing::Values(LimitCase{"Limit100Of250", 250, 1, 100, 100},
                      LimitCase{"LimitOff", 250, 0, 100, 250},
                      LimitCase{"LimitZero", 250, 1, 0, 0},
                      LimitCase{"LimitAboveCount", 40, 1, 100, 40},
                      LimitCase{"NegativeLimitCountsAsZero", 40, 1, -5, 0},
                      LimitCase{"EmptyLog", 0, 1, 100, 0},
                      LimitCase{"FullLogLimitOff", 32767, 0, 0, 32767}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LogViewerModelTest, DeleteRemovesExactlyTheChosenItems) {
  WriteLog(Log(10));
  LogViewerModel model = Model(0, 0);
  ASSERT_EQ(model.Load(), Status::kOk);
  // Rows 0, 4 and 9 are entries 9, 5 and 0; order and duplicates of the rows do not matter.
  model.DeleteItems({9, 0, 4, 4, 42});
  ASSERT_EQ(model.ItemCount(), 7u);
  EXPECT_EQ(model.ItemText(0), logtest::EntryText(8));
  EXPECT_EQ(model.ItemText(6), logtest::EntryText(1));
  ASSERT_EQ(model.Save(), Status::kOk);
  EXPECT_TRUE(BytesEqual(LogOf({1, 2, 3, 4, 6, 7, 8}), ReadLog()));
}

// The oldest and the newest deleted entry, in the log's order, over several deletes (rows move
// up as items go).
TEST_F(LogViewerModelTest, TellsTheOldestAndNewestDeletedEntry) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::size_t>> deletes;  // list rows, one vector a Delete
    bool all;                                       // then Delete All
    int first;
    int last;
    std::size_t count;
  };
  // Rows are counted anew for each Delete. In "in the middle after others", row 2 is entry 7; of
  // the nine left, row 7 is entry 1; of the eight left, row 3 is entry 5. The oldest deleted is
  // then 1 and the newest 7.
  const Case cases[] = {
      {"one entry", {{3}}, false, 6, 6, 1},
      {"rows in any order", {{9, 0, 4}}, false, 0, 9, 3},
      {"a newer one later", {{5}, {0}}, false, 4, 9, 2},
      // rows 0..8 are entries 8..0 after entry 9 went; row 8 is entry 0
      {"an older one later", {{0}, {8}}, false, 0, 9, 2},
      {"in the middle after others", {{2}, {7}, {3}}, false, 1, 7, 3},
      {"then all", {{4}}, true, 0, 9, 10},
  };
  for (const Case& c : cases) {
    WriteLog(Log(10));
    LogViewerModel model = Model(0, 0);
    ASSERT_EQ(model.Load(), Status::kOk);
    // Before the first delete there is no such entry, and the text is empty.
    EXPECT_EQ(model.FirstDeletedText(), "") << c.name;
    for (const auto& rows : c.deletes) model.DeleteItems(rows);
    if (c.all) model.DeleteAll();
    // Deletes add up: in "then all" the one entry deleted first and the nine taken by `DeleteAll`
    // make 10.
    EXPECT_EQ(model.DeletedCount(), c.count) << c.name;
    EXPECT_EQ(model.FirstDeletedText(), logtest::EntryText(c.first)) << c.name;
    EXPECT_EQ(model.LastDeletedText(), logtest::EntryText(c.last)) << c.name;
  }
}

TEST_F(LogViewerModelTest, EntriesAppendedWhileOpenAreKeptAtOk) {
  WriteLog(Log(100));
  LogViewerModel model = Model(1, 100);
  ASSERT_EQ(model.Load(), Status::kOk);
  // Stands for the program writing to its log while the list is open; the model is not told of it.
  WriteLog(Append(ReadLog(), {100, 101}));
  ASSERT_EQ(model.Save(), Status::kOk);
  // The two new ones on top; the limit drops the two oldest.
  EXPECT_TRUE(BytesEqual(Log(100, 2), ReadLog()));
}

TEST_F(LogViewerModelTest, DeleteAllKeepsOnlyEntriesAppendedMeanwhile) {
  WriteLog(Log(30));
  LogViewerModel model = Model(1, 100);
  ASSERT_EQ(model.Load(), Status::kOk);
  model.DeleteAll();
  EXPECT_EQ(model.ItemCount(), 0u);
  ASSERT_EQ(model.Save(), Status::kOk);
  // The file stays, with a count of 0; it is not removed.
  EXPECT_TRUE(BytesEqual(Log(0), ReadLog()));

  LogViewerModel again = Model(1, 100);
  ASSERT_EQ(again.Load(), Status::kOk);
  // `DeleteAll` covers the entries known to the model at this moment, so 30 and 31, added
  // afterwards, must survive the save.
  again.DeleteAll();
  WriteLog(Append(ReadLog(), {30, 31}));
  ASSERT_EQ(again.Save(), Status::kOk);
  EXPECT_TRUE(BytesEqual(LogOf({30, 31}), ReadLog()));
}

TEST_F(LogViewerModelTest, RollOverWhileOpenKeepsTheNewLogsEntries) {
  WriteLog(Log(5));
  LogViewerModel model = Model(0, 0);
  ASSERT_EQ(model.Load(), Status::kOk);
  // The log was set aside and a new one begun with two entries.
  WriteLog(LogOf({5, 6}));
  ASSERT_EQ(model.Save(), Status::kOk);
  EXPECT_TRUE(BytesEqual(Log(7), ReadLog()));
}

TEST_F(LogViewerModelTest, RollOverOfAFullLogNeverCountsMoreThanTheMaximum) {
  WriteLog(Log(32767));
  LogViewerModel model = Model(0, 0);
  ASSERT_EQ(model.Load(), Status::kOk);
  WriteLog(LogOf({32767, 32768, 32769}));
  ASSERT_EQ(model.Save(), Status::kOk);
  // 32767 kept entries and 3 new ones would be 32770, more than the count can hold. The three
  // oldest give way, and the log runs from entry 3 to 32769.
  EXPECT_TRUE(BytesEqual(Log(32767, 3), ReadLog()));
}

TEST_F(LogViewerModelTest, MissingLogShowsNothingAndOkCreatesNothing) {
  LogViewerModel model = Model(1, 100);
  EXPECT_EQ(model.Load(), Status::kCantOpen);
  EXPECT_EQ(model.ErrorDetails(), "Log file: " + LogPath() + "\nReason: No such file or directory.");
  EXPECT_EQ(model.ItemCount(), 0u);
  EXPECT_TRUE(model.LoadFailed());
  // After a failed load there is nothing to write back, so `Save` does nothing and still reports
  // success.
  EXPECT_EQ(model.Save(), Status::kOk);
  EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(LogViewerModelTest, UnreadableLogAtOpeningIsLeftUntouchedAtOk) {
  const std::string log = Log(12);
  WriteLog(log);
  UnreadableFiles unreadable(m_files);
  LogViewerModel model(unreadable, LogPath(), 1, 100);
  EXPECT_EQ(model.Load(), Status::kCantRead);
  EXPECT_EQ(model.ItemCount(), 0u);
  EXPECT_EQ(model.Save(), Status::kOk);
  // The list is empty because the read failed, not because the log is; saving that list would have
  // wiped out 12 entries.
  EXPECT_TRUE(BytesEqual(log, ReadLog()));
}

TEST_F(LogViewerModelTest, FailuresAtOkLeaveTheLogWhole) {
  const std::string log = Log(20);
  WriteLog(log);
  {
    LogViewerModel model = Model(1, 10);
    ASSERT_EQ(model.Load(), Status::kOk);
    ASSERT_TRUE(std::remove(LogPath().c_str()) == 0);
    EXPECT_EQ(model.Save(), Status::kCantOpen);
    // The log was loaded but is gone at OK. `Save` reports it and does not make a new file from
    // the entries in memory.
    EXPECT_FALSE(FileExists(LogPath()));
  }
  WriteLog(log);
  {
    FaultyFileSystem faulty(m_files);
    // Loading writes nothing, so the first write is one made by `Save`.
    faulty.failWriteAt = 1;
    faulty.error = ENOSPC;
    LogViewerModel model(faulty, LogPath(), 1, 10);
    ASSERT_EQ(model.Load(), Status::kOk);
    EXPECT_EQ(model.Save(), Status::kCantOpen);
    // `rfind` with position 0 looks only at the start, so this checks that the details begin with
    // the path.
    EXPECT_EQ(model.ErrorDetails().rfind("Log file: " + LogPath(), 0), 0u) << model.ErrorDetails();
    // The write's own reason, not what removing the temporary file left behind.
    EXPECT_NE(model.ErrorDetails().find(std::strerror(ENOSPC)), std::string::npos)
        << model.ErrorDetails();
    // The failing write goes to a temporary file, so the log still has all 20 entries and not the
    // 10 of the limit.
    EXPECT_TRUE(BytesEqual(log, ReadLog()));
  }
}

TEST_F(LogViewerModelTest, ReadsWhatTheCountCoversAndStopsAtAShortEntry) {
  // A count of 4 over three and a half entries, junk behind the zero byte of entry 1, and a
  // file shorter than the count word.
  std::string bytes = logtest::Count(4) + logtest::Entry(logtest::EntryText(0)) +
                      logtest::Entry(logtest::EntryText(1), 'x') +
                      logtest::Entry(logtest::EntryText(2));
  bytes += logtest::Entry(logtest::EntryText(3)).substr(0, 40);
  WriteLog(bytes);
  LogViewerModel model = Model(0, 0);
  ASSERT_EQ(model.Load(), Status::kOk);
  // This is the count as it stands in the file, 4, although just three whole entries can be shown.
  EXPECT_EQ(model.EntryCount(), 4);
  ASSERT_EQ(model.ItemCount(), 3u);
  EXPECT_EQ(model.ItemText(1), logtest::EntryText(1));
  ASSERT_EQ(model.Save(), Status::kOk);
  // Saving also tidies the file: the count becomes 3, the half entry goes, and the bytes behind
  // the text of entry 1 are zero again.
  EXPECT_TRUE(BytesEqual(Log(3), ReadLog()));

  // One byte is no whole count word; the log loads as empty and not as an error.
  WriteLog(std::string(1, '\x05'));
  LogViewerModel tiny = Model(0, 0);
  ASSERT_EQ(tiny.Load(), Status::kOk);
  EXPECT_EQ(tiny.ItemCount(), 0u);
  EXPECT_EQ(tiny.EntryCount(), 0);
}

}  // namespace

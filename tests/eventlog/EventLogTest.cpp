/*
 * Checks the log file byte by byte: a signed two-byte count, low byte first, followed by entries
 * of 80 bytes. Most tests put a prepared file in a temporary folder, write entries through the
 * application's log and read the file back. To see or disturb the file calls, a test builds the
 * application anew on a file system that records them or makes a chosen one fail. The cases go
 * from entry texts and options through damaged counts and failed writes to the change to a new log
 * at 32767 entries and to held entries. The last tests call the `logformat` functions directly.
 */
#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CQuorvixApp.h"
#include "eventlog/LogFormat.h"
#include "support/AppFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/RecordingFileSystem.h"
#include "support/TestFiles.h"

namespace {

// Gives the two bytes a log of `n` entries starts with, so `Count(1)` is 01 00. The length is
// passed to the string because either byte may be zero; `n` has to fit 16 signed bits.
std::string Count(int n) {
  unsigned char bytes[2];
  logformat::EncodeCount(static_cast<std::int16_t>(n), bytes);
  return std::string(reinterpret_cast<const char*>(bytes), 2);
}

// The clock stands at 14:02:33 until a test moves it, so expected time stamps can be written out
// in full.
class EventLogTest : public ::testing::Test, protected AppFixture {
 protected:
  EventLogTest() : AppFixture("QUORVIX.INI", "") {
    clock.Set(LocalTime{1996, 3, 15, 14, 2, 33});
    Rebuild(&posix);
  }

  // A new application on `onFiles`.
  void Rebuild(IFileSystem* onFiles) {
    // `files` is set before `MakeApp`, which takes no argument and so has to find the file system
    // in the fixture. The data folder is set afterwards because the settings belong to the new
    // application and have to be filled in again after each rebuild.
    files = onFiles;
    app = MakeApp();
    app->EditSettings()->m_strDataDir = dir.Path();
  }
  std::string LogPath() const { return dir / "QUORVIX.LOG"; }
  std::string PreviousPath() const { return dir / "QUORVIX.LOO"; }
  // An empty log is not an empty file: it holds the count 0 in two bytes.
  void NewLog() const { WriteFileBytes(LogPath(), Count(0)); }
  std::string Log() const { return ReadFileBytes(LogPath()); }

  std::unique_ptr<CQuorvixApp> app;
};

TEST_F(EventLogTest, FirstEntryInANewLog) {
  NewLog();
  app->Log().WriteLogEntry(logOnline, nullptr);
  const std::string text = "03/15/96 14:02:33  Online";
  // The text has 25 characters, so 55 zero bytes fill the entry up to 80. Comparing the whole file
  // also shows that nothing lies behind the entry.
  EXPECT_TRUE(BytesEqual(FromHex("01 00") + text + std::string(80 - text.size(), '\0'), Log()));
  EXPECT_TRUE(ui.messages.empty());
}

// `name` is what the caller passes along with the kind and may be null.
struct KindCase {
  LogEvent kind;
  const char* name;
  const char* text;  // behind the time stamp and its two blanks
};
std::ostream& operator<<(std::ostream& os, const KindCase& c) { return os << c.text; }

class EventKindTest : public EventLogTest, public ::testing::WithParamInterface<KindCase> {};

// The file must be 82 bytes long, two for the count and 80 for one entry, before the text is read
// at offset 2.
TEST_P(EventKindTest, EntryTextOfTheKind) {
  NewLog();
  app->Log().WriteLogEntry(GetParam().kind, GetParam().name);
  const std::string log = Log();
  ASSERT_EQ(82u, log.size());
  EXPECT_EQ(std::string("03/15/96 14:02:33  ") + GetParam().text,
            logformat::EntryText(log.data() + 2));
}

// The first three kinds take no name, which "ignored" would reveal if it reached the text. For
// `logCounterSilent` the caller passes the time and the protocol as one string, whereas
// `logCounterResumed` gets the bare "05" and adds the words itself. A null name counts as empty
// and leaves the blank at the end.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventKindTest,
    ::testing::Values(KindCase{logOnline, "ignored", "Online"},
                      KindCase{logOffline, "ignored", "Offline"},
                      KindCase{logPowerfailRecovery, "ignored", "Powerfail recovery"},
                      KindCase{logStartedWriting, "05/A0520001.TXT",
                               "Started writing 05/A0520001.TXT"},
                      KindCase{logFinishedWriting, "05/A0520001.TXT",
                               "Finished writing 05/A0520001.TXT"},
                      KindCase{logTransmissionError, "05/A0520001.TXT<CE-8>",
                               "Transmission error in 05/A0520001.TXT<CE-8>"},
                      KindCase{logOutputError, "new file", "Output error in new file"},
                      KindCase{logConvertError, "12/B.DA", "Convert error in 12/B.DA"},
                      KindCase{logConvertError, nullptr, "Convert error in "},
                      KindCase{logOutputResumed, "05/A0520001.TXT",
                               "Output resumed in 05/A0520001.TXT"},
                      KindCase{logOutputLost, "05/A0520001.TXT (12 lines)",
                               "Output lost in 05/A0520001.TXT (12 lines)"},
                      KindCase{logCounterSilent, "14:02 in protocol 05",
                               "Counter silent since 14:02 in protocol 05"},
                      KindCase{logCounterResumed, "05", "Counter resumed in protocol 05"},
                      KindCase{logCounterIdle, "14:02", "Counter idle since 14:02"}),
    [](const auto& tc) { return "case" + std::to_string(tc.index); });

TEST_F(EventLogTest, LongTextIsCutTo79Characters) {
  NewLog();
  const std::string name(100, 'n');
  app->Log().WriteLogEntry(logStartedWriting, name.c_str());
  const std::string log = Log();
  ASSERT_EQ(82u, log.size());
  // The stamp and "Started writing " take 19 + 16 = 35 characters, so 44 of the 100 letters fit
  // into 79. The 80th byte stays zero and ends the text.
  const std::string expected = ("03/15/96 14:02:33  Started writing " + name).substr(0, 79);
  EXPECT_TRUE(BytesEqual(expected + std::string(1, '\0'), log.substr(2)));
}

// `option` is a pointer to a member, so one test body can switch off whichever setting a row
// names.
struct OptionCase {
  BOOL AppSettings::*option;
  std::vector<LogEvent> kinds;  // the kinds it governs
};

class LogOptionTest : public EventLogTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(LogOptionTest, OptionOffLeavesTheLogUnopened) {
  NewLog();
  // With no failure armed this wrapper passes calls on and is used for its count of opens.
  FaultyFileSystem counting(posix);
  Rebuild(&counting);
  AppSettings next = app->Settings();
  next.*(GetParam().option) = 0;
  app->ChangeSettings(next);
  for (LogEvent kind : GetParam().kinds) app->Log().WriteLogEntry(kind, "05/A.TXT");
  // Zero opens also covers the building of the application and the change of settings. The option
  // therefore has to be looked at before the file is touched.
  EXPECT_EQ(0, counting.opens);
  // Every other kind still goes in.
  int others = 0;
  // The loop relies on the kinds from `logOnline` to `logCounterIdle` having consecutive values.
  // `others` is counted along the way, so the expected count follows the enumeration. It also
  // needs the other options to be on in the fixture's settings.
  for (int k = logOnline; k <= logCounterIdle; ++k) {
    bool governed = false;
    for (LogEvent kind : GetParam().kinds) governed = governed || kind == k;
    if (governed) continue;
    app->Log().WriteLogEntry(static_cast<LogEvent>(k), "05/A.TXT");
    ++others;
  }
  EXPECT_TRUE(BytesEqual(Count(others), Log().substr(0, 2)));
}

// The three counter kinds hang on the protocol option, and the end or loss of an output fault on
// the option for output errors.
INSTANTIATE_TEST_SUITE_P(
    Options, LogOptionTest,
    ::testing::Values(OptionCase{&AppSettings::m_bLogOnline, {logOnline, logOffline}},
                      OptionCase{&AppSettings::m_bLogPowerfail, {logPowerfailRecovery}},
                      OptionCase{&AppSettings::m_bLogProtocol,
                                 {logStartedWriting, logFinishedWriting, logCounterSilent,
                                  logCounterResumed, logCounterIdle}},
                      OptionCase{&AppSettings::m_bLogComErrors, {logTransmissionError}},
                      OptionCase{&AppSettings::m_bLogOutErrors,
                                 {logOutputError, logOutputResumed, logOutputLost}},
                      OptionCase{&AppSettings::m_bLogConvert, {logConvertError}}));

TEST_F(EventLogTest, UnknownKindWritesNothing) {
  NewLog();
  // One value past `logOutputAnswered` and one below zero. A kind added behind `logOutputAnswered`
  // would turn the first into a known one, and this line would have to move on with it.
  app->Log().WriteLogEntry(static_cast<LogEvent>(logOutputAnswered + 1), "x");
  app->Log().WriteLogEntry(static_cast<LogEvent>(-1), "x");
  EXPECT_TRUE(BytesEqual(Count(0), Log()));
}

TEST_F(EventLogTest, AMissingLogIsMadeAgainOnceItsFolderIsThere) {
  app->Log().WriteLogEntry(logOnline, nullptr);
  EXPECT_TRUE(BytesEqual(Count(1), Log().substr(0, 2))) << "made again, as at start-up";
  // The final slash belongs to the setting, because the file name is joined to it as it stands.
  const std::string missing = dir / "no such folder/";
  app->EditSettings()->m_strDataDir = missing;
  app->Log().WriteLogEntry(logOffline, nullptr);
  EXPECT_FALSE(FileExists(dir / "no such folder")) << "the data folder is never made";
  // The entry is kept in memory, since there is no folder to make the log in.
  EXPECT_EQ(app->Log().WaitingLogEntries(), 1u);
  ASSERT_EQ(::mkdir(missing.c_str(), 0755), 0);
  app->RetryBacklog();
  const std::string log = ReadFileBytes(missing + "QUORVIX.LOG");
  // 82 bytes mean one entry: "Online" stayed in the first folder's log, and just the waiting
  // "Offline" went to the new place.
  ASSERT_EQ(log.size(), 82u);
  EXPECT_EQ("03/15/96 14:02:33  Offline", logformat::EntryText(log.data() + 2));
  EXPECT_TRUE(ui.messages.empty());
}

// Neither start holds a whole count word: one file is empty, the other has the single byte 05.
// Both are taken as a count of 0, so the entry lands at offset 2 and the stray byte is written
// over by the new count.
TEST_F(EventLogTest, LogShorterThanItsCountTakesTheEntryAtOffsetTwo) {
  for (const std::string& start : {std::string(), std::string("\x05", 1)}) {
    WriteFileBytes(LogPath(), start);
    app->Log().WriteLogEntry(logOffline, nullptr);
    const std::string log = Log();
    ASSERT_EQ(82u, log.size()) << Hex(start);
    EXPECT_TRUE(BytesEqual(Count(1), log.substr(0, 2)));
    EXPECT_EQ("03/15/96 14:02:33  Offline", logformat::EntryText(log.data() + 2));
  }
}

// A log cut short (a copy broken off, a count edited by hand) whose count promises more entries
// than it holds: the new entry goes behind the whole entries that are there, never behind a
// gap of zeros that the count would then cover.
TEST_F(EventLogTest, CountBeyondTheEntriesPresentIsTakenDownToThem) {
  const std::string two = logformat::MakeEntry("a") + logformat::MakeEntry("b");
  // The count is checked against the file's length before it is used. 32767 with two whole entries
  // and 79 more bytes must come down to 2; taken at its word, it would look like a full log and
  // set the file aside. 79 bytes are one short of an entry and do not count as one.
  const struct {
    int count;
    std::string tail;
  } cases[] = {{30000, ""}, {3, ""}, {3, "half an entry"}, {32767, std::string(79, 'c')}};
  for (const auto& c : cases) {
    WriteFileBytes(LogPath(), Count(c.count) + two + c.tail);
    app->Log().WriteLogEntry(logOffline, nullptr);
    const std::string log = Log();
    // The new entry starts at offset 162 and its 80 bytes cover the longest tail, so the file ends
    // exactly behind the third entry.
    ASSERT_EQ(2u + 3 * 80, log.size()) << c.count << " " << c.tail.size();
    EXPECT_TRUE(BytesEqual(Count(3), log.substr(0, 2)));
    EXPECT_TRUE(BytesEqual(two, log.substr(2, 160)));
    EXPECT_EQ("03/15/96 14:02:33  Offline", logformat::EntryText(log.data() + 162));
  }
}

// If the power fails between the two syncs, the old count still covers whole entries only, and the
// next append writes over the uncounted one. With the count written first, it could cover an entry
// that never reached the disk.
TEST_F(EventLogTest, EntryReachesTheDiskBeforeTheCountThatCoversIt) {
  WriteFileBytes(LogPath(), Count(3) + std::string(3 * 80, 'e'));
  RecordingFileSystem recording(posix, dir.Path());
  Rebuild(&recording);
  app->Log().WriteLogEntry(logOnline, nullptr);
  // Three entries are there, so the fourth goes to 2 + 3 * 80 = 242. Reads are not in the list.
  EXPECT_EQ((std::vector<std::string>{"open QUORVIX.LOG", "write QUORVIX.LOG 242 80",
                                      "sync QUORVIX.LOG", "write QUORVIX.LOG 0 2",
                                      "sync QUORVIX.LOG", "close QUORVIX.LOG"}),
            recording.calls);
  EXPECT_TRUE(BytesEqual(Count(4), Log().substr(0, 2)));
}

TEST_F(EventLogTest, BytesBehindTheCountedEntriesAreWrittenOver) {
  // A power cut hit an earlier append: half an entry lies behind the two counted ones.
  const std::string counted = Count(2) + logformat::MakeEntry("a") + logformat::MakeEntry("b");
  WriteFileBytes(LogPath(), counted + std::string(40, 'x'));
  app->Log().WriteLogEntry(logOnline, nullptr);
  const std::string log = Log();
  // The new entry starts at 162, where the 40 stray bytes begin, and covers them all. Appending at
  // the end of the file instead would leave it out of step with the 80-byte grid.
  ASSERT_EQ(2u + 3 * 80, log.size());
  EXPECT_TRUE(BytesEqual(Count(3), log.substr(0, 2)));
  EXPECT_EQ("03/15/96 14:02:33  Online", logformat::EntryText(log.data() + 2 + 2 * 80));
}

// A failing open, write or sync of the entry keeps the count as it was; the entry waits and is
// written, with its own time stamp and before the next one, when the log can be written again.
struct FailCase {
  const char* what;
  // Picks the call that fails, counted from 1 within its own sort: opens, writes or syncs.
  void (*arm)(FaultyFileSystem&);
};
std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.what; }

class EventLogFailureTest : public EventLogTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(EventLogFailureTest, TheEntryWaitsAndIsWrittenInOrderWithItsOwnTimeStamp) {
  const std::string before = Count(1) + logformat::MakeEntry("old");
  WriteFileBytes(LogPath(), before);
  FaultyFileSystem faulty(posix);
  // Armed before the application is built, so the first open, write or sync made through this
  // wrapper is the one that fails.
  GetParam().arm(faulty);
  Rebuild(&faulty);
  app->Log().WriteLogEntry(logOnline, nullptr);
  // Only the count is compared: after a failed sync the entry's bytes may already lie behind the
  // counted ones, where they do no harm.
  EXPECT_TRUE(BytesEqual(Count(1), Log().substr(0, 2)));
  EXPECT_EQ(app->Log().WaitingLogEntries(), 1u);
  EXPECT_TRUE(ui.messages.empty());
  // The failure shows as a standing fault text and not as a message, and the text goes away once
  // the log can be written.
  EXPECT_NE(ui.fault.find("Event log " + LogPath() + " cannot be written"), std::string::npos)
      << ui.fault;

  // The clock moves on so that the two stamps differ: the waiting entry must keep the time at
  // which it was made, not the time at which it is written.
  clock.Set(LocalTime{1996, 3, 15, 14, 5, 0});
  app->Log().WriteLogEntry(logOffline, nullptr);
  const std::string log = Log();
  ASSERT_EQ(log.size(), 2u + 3 * 80);
  EXPECT_TRUE(BytesEqual(Count(3), log.substr(0, 2)));
  EXPECT_EQ("03/15/96 14:02:33  Online", logformat::EntryText(log.data() + 2 + 80));
  EXPECT_EQ("03/15/96 14:05:00  Offline", logformat::EntryText(log.data() + 2 + 160));
  EXPECT_EQ(app->Log().WaitingLogEntries(), 0u);
  EXPECT_EQ(ui.fault, "");
}

// The first write and the first sync of an append belong to the entry; the second of each belongs
// to the count.
INSTANTIATE_TEST_SUITE_P(
    Steps, EventLogFailureTest,
    ::testing::Values(FailCase{"open", [](FaultyFileSystem& f) { f.failOpenAt = 1; }},
                      FailCase{"entry write", [](FaultyFileSystem& f) { f.failWriteAt = 1; }},
                      FailCase{"entry sync", [](FaultyFileSystem& f) { f.failSyncAt = 1; }}),
    [](const auto& tc) { return "step" + std::to_string(tc.index); });

// A log of `count` entries, written straight to the file.
std::string FullLog(int count, char fill) {
  // `fill` ends each entry's text, so logs made with different letters can be told apart. A full
  // log is 2 + 80 * 32767 = 2621362 bytes, which is why the space is reserved beforehand.
  std::string log = Count(count);
  const std::string entry = logformat::MakeEntry(std::string("01/01/96 00:00:00  Online ") + fill);
  log.reserve(2 + 80 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) log += entry;
  return log;
}

class RollOverTest : public EventLogTest {};

// 32767 is the largest count two signed bytes can hold. The first entry brings the log from 32766
// to that number and still goes in; it is the next entry that finds the log full and has it
// renamed over the older previous one.
TEST_F(RollOverTest, FullLogBecomesThePreviousLog) {
  WriteFileBytes(LogPath(), FullLog(32766, 'a'));
  WriteFileBytes(PreviousPath(), FullLog(3, 'z'));  // an older previous log is replaced

  app->Log().WriteLogEntry(logOnline, nullptr);
  const std::string full = Log();
  ASSERT_EQ(2u + 80 * 32767, full.size());
  EXPECT_TRUE(BytesEqual(Count(32767), full.substr(0, 2)));
  // The last entry of a full log has index 32766, as entries are numbered from 0.
  EXPECT_EQ("03/15/96 14:02:33  Online", logformat::EntryText(full.data() + 2 + 80 * 32766));

  clock.Set(LocalTime{2001, 12, 31, 23, 59, 58});
  app->Log().WriteLogEntry(logOffline, nullptr);
  EXPECT_TRUE(BytesEqual(full, ReadFileBytes(PreviousPath())));
  const std::string text = "12/31/01 23:59:58  Offline";
  EXPECT_TRUE(BytesEqual(Count(1) + text + std::string(80 - text.size(), '\0'), Log()));
}

// Both files have to keep every byte: without the rename there is no room, since a count of 32768
// would turn negative, and the only copy of the full log must not be written over.
TEST_F(RollOverTest, FailedRenameKeepsTheFullLogAndDropsTheEntry) {
  const std::string full = FullLog(32767, 'a');
  WriteFileBytes(LogPath(), full);
  const std::string previous = FullLog(2, 'z');
  WriteFileBytes(PreviousPath(), previous);
  FaultyFileSystem faulty(posix);
  faulty.failRename = true;
  Rebuild(&faulty);
  app->Log().WriteLogEntry(logOnline, nullptr);
  EXPECT_TRUE(BytesEqual(full, Log()));
  EXPECT_TRUE(BytesEqual(previous, ReadFileBytes(PreviousPath())));
}

TEST_F(RollOverTest, NewLogNotCreatableLeavesOnlyThePreviousLogUntilTheNextEntry) {
  const std::string full = FullLog(32767, 'a');
  WriteFileBytes(LogPath(), full);
  FaultyFileSystem faulty(posix);
  // The first open is the one that finds the old log full.
  faulty.failOpenAt = 2;  // the creation of the new log
  Rebuild(&faulty);
  app->Log().WriteLogEntry(logOnline, nullptr);
  // The rename came before the failed creation, so the entries are all in the previous log and
  // none are lost.
  EXPECT_FALSE(FileExists(LogPath()));
  EXPECT_TRUE(BytesEqual(full, ReadFileBytes(PreviousPath())));
  app->Log().WriteLogEntry(logOffline, nullptr);  // the log is made again, the waiting entry first
  const std::string log = Log();
  ASSERT_EQ(log.size(), 2u + 2 * 80);
  // The clock has not moved, so the order of the two entries shows in their texts alone.
  EXPECT_EQ("03/15/96 14:02:33  Online", logformat::EntryText(log.data() + 2));
  EXPECT_EQ("03/15/96 14:02:33  Offline", logformat::EntryText(log.data() + 82));
  // The second attempt makes a new log without another rename, which would have no log to set
  // aside.
  EXPECT_TRUE(BytesEqual(full, ReadFileBytes(PreviousPath())));
}

// The full log is closed before it is renamed. The new file then gets a count of 0 and a sync, and
// the sync of the folder makes the rename and the new name last. Only then does the entry follow,
// again ahead of the count that covers it, so a power cut at any step leaves a log that can be
// read.
TEST_F(RollOverTest, RollOverIsDurableBeforeTheEntry) {
  WriteFileBytes(LogPath(), FullLog(32767, 'a'));
  RecordingFileSystem recording(posix, dir.Path());
  Rebuild(&recording);
  app->Log().WriteLogEntry(logOnline, nullptr);
  EXPECT_EQ((std::vector<std::string>{"open QUORVIX.LOG", "close QUORVIX.LOG",
                                      "rename QUORVIX.LOG QUORVIX.LOO", "open QUORVIX.LOG",
                                      "write QUORVIX.LOG 0 2", "sync QUORVIX.LOG", "syncdir .",
                                      "write QUORVIX.LOG 2 80", "sync QUORVIX.LOG",
                                      "write QUORVIX.LOG 0 2", "sync QUORVIX.LOG",
                                      "close QUORVIX.LOG"}),
            recording.calls);
}

TEST_F(RollOverTest, DataDirectoryWithoutItsSlashGluesBothNames) {
  // A "Dir" edited by hand without the final '/': both logs are named like files in the
  // folder above, with the last folder name in front.
  app->EditSettings()->m_strDataDir = dir / "run";
  const std::string full = FullLog(32767, 'a');
  WriteFileBytes(dir / "runQUORVIX.LOG", full);
  app->Log().WriteLogEntry(logOnline, nullptr);
  EXPECT_TRUE(BytesEqual(full, ReadFileBytes(dir / "runQUORVIX.LOO")));
  EXPECT_TRUE(BytesEqual(Count(1), ReadFileBytes(dir / "runQUORVIX.LOG").substr(0, 2)));
  // Nothing may appear in the folder itself under the usual name; both files follow the same
  // joining of setting and name.
  EXPECT_FALSE(FileExists(PreviousPath()));
}

// The bytes ff ff are the count -1. Such a log gives no place for an entry, so it is set aside
// unchanged like a full one, which keeps its contents for a look later.
TEST_F(RollOverTest, NegativeCountStartsAFreshLog) {
  const std::string damaged = FromHex("ff ff") + logformat::MakeEntry("old");
  WriteFileBytes(LogPath(), damaged);
  app->Log().WriteLogEntry(logOnline, nullptr);
  EXPECT_TRUE(BytesEqual(damaged, ReadFileBytes(PreviousPath())));
  EXPECT_TRUE(BytesEqual(Count(1), Log().substr(0, 2)));
  EXPECT_EQ(82u, Log().size());
}

// A held log: a drain's entries go to the log together, each with its own time stamp.
class HeldLogTest : public EventLogTest {
 protected:
  // Three entries a minute apart, held.
  void HoldThree() {
    app->HoldLog(true);
    for (const LogEvent kind : {logOnline, logOffline, logOnline}) {
      app->Log().WriteLogEntry(kind, nullptr);
      // The clock moves after each entry, which gives 14:02, 14:03 and 14:04 and leaves it at
      // 14:05. If stamps were made when the hold ends, all three would be 14:05.
      clock.Set(LocalTime{1996, 3, 15, 14, clock.Now().minute + 1, 33});
    }
  }
  // `from` is an offset in bytes, not an entry number. The count is not looked at, so callers
  // check it themselves; a piece shorter than 80 bytes at the end is left out.
  static std::vector<std::string> Texts(const std::string& log, std::size_t from) {
    std::vector<std::string> texts;
    for (std::size_t at = from; at + 80 <= log.size(); at += 80) {
      texts.push_back(logformat::EntryText(log.data() + at));
    }
    return texts;
  }
  const std::vector<std::string> three{"03/15/96 14:02:33  Online", "03/15/96 14:03:33  Offline",
                                       "03/15/96 14:04:33  Online"};
};

TEST_F(HeldLogTest, EntriesWaitForTheHoldsEndAndGoInOneWriteBeforeOneCount) {
  WriteFileBytes(LogPath(), Count(3) + std::string(3 * 80, 'e'));
  RecordingFileSystem recording(posix, dir.Path());
  Rebuild(&recording);
  HoldThree();
  // Not even an open may happen during the hold.
  EXPECT_TRUE(recording.calls.empty()) << "written before the hold ended";
  EXPECT_EQ(ui.fault, "") << "held entries are no fault";
  EXPECT_FALSE(app->HasBacklog());
  app->HoldLog(false);
  // The three entries go out as one write of 3 * 80 = 240 bytes, so two syncs do for all of them
  // instead of two for each.
  EXPECT_EQ((std::vector<std::string>{"open QUORVIX.LOG", "write QUORVIX.LOG 242 240",
                                      "sync QUORVIX.LOG", "write QUORVIX.LOG 0 2",
                                      "sync QUORVIX.LOG", "close QUORVIX.LOG"}),
            recording.calls);
  const std::string log = Log();
  EXPECT_TRUE(BytesEqual(Count(6), log.substr(0, 2)));
  EXPECT_EQ(three, Texts(log, 242));
}

// One place is left at 32766 entries. The first held entry takes it, and the other two go to the
// new log, whose count is then 2.
TEST_F(HeldLogTest, WhatTheFullLogHasNoRoomForGoesToTheNewLog) {
  WriteFileBytes(LogPath(), FullLog(32766, 'a'));
  HoldThree();
  app->HoldLog(false);
  const std::string previous = ReadFileBytes(PreviousPath());
  ASSERT_EQ(2u + 80 * 32767, previous.size());
  EXPECT_TRUE(BytesEqual(Count(32767), previous.substr(0, 2)));
  EXPECT_EQ(std::vector<std::string>{three[0]}, Texts(previous, 2 + 80 * 32766));
  const std::string log = Log();
  EXPECT_TRUE(BytesEqual(Count(2), log.substr(0, 2)));
  EXPECT_EQ((std::vector<std::string>{three[1], three[2]}), Texts(log, 2));
}

TEST_F(HeldLogTest, ALogThatCannotBeWrittenKeepsTheHeldEntriesWaitingInOrder) {
  NewLog();
  FaultyFileSystem faulty(posix);
  // Fails the sync of the joint write, once; the later retry goes through.
  faulty.failSyncAt = 1;
  Rebuild(&faulty);
  HoldThree();
  app->HoldLog(false);
  EXPECT_TRUE(BytesEqual(Count(0), Log().substr(0, 2)));
  EXPECT_EQ(app->Log().WaitingLogEntries(), 3u);
  // As long as the hold lasts, waiting entries are no backlog; they become one when the write at
  // its end fails.
  EXPECT_TRUE(app->HasBacklog());
  EXPECT_NE(ui.fault.find("cannot be written: Permission denied; 3 entries waiting"),
            std::string::npos)
      << ui.fault;
  app->RetryBacklog();
  EXPECT_EQ(three, Texts(Log(), 2));
  // None of the three is counted twice, although the failed attempt may have left its bytes in the
  // file: the retry writes over them from offset 2.
  EXPECT_TRUE(BytesEqual(Count(3), Log().substr(0, 2)));
  EXPECT_EQ(ui.fault, "");
}

// The limit bounds what a long hold keeps in memory. One entry fewer than `kMaxHeldLogEntries`
// leaves the file alone; the next one writes them all while the hold is still on.
TEST_F(HeldLogTest, AHoldWritesOnceEnoughEntriesWait) {
  NewLog();
  app->HoldLog(true);
  const std::size_t most = EventLog::kMaxHeldLogEntries;
  for (std::size_t i = 0; i + 1 < most; ++i) app->Log().WriteLogEntry(logOnline, nullptr);
  EXPECT_TRUE(BytesEqual(Count(0), Log()));
  app->Log().WriteLogEntry(logOffline, nullptr);
  EXPECT_TRUE(BytesEqual(Count(static_cast<int>(most)), Log().substr(0, 2)));
  EXPECT_EQ(app->Log().WaitingLogEntries(), 0u);
  app->HoldLog(false);
}

// `time` gives year, month and day in that order, whereas the stamp shows month, day and year.
struct StampCase {
  LocalTime time;
  const char* stamp;
};
std::ostream& operator<<(std::ostream& os, const StampCase& c) { return os << c.stamp; }

class TimeStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStampTest, TwoDigitsEverywhereWhateverTheLocale) {
  EXPECT_EQ(GetParam().stamp, logformat::FormatTimeStamp(GetParam().time));
}

// Each field is brought into 0 to 99 and so fills exactly two places: 123 becomes 23, 100 becomes
// 00, and the negative -1 and -5 become 99 and 95. The fixed 19 characters matter because the
// event text follows directly behind them.
INSTANTIATE_TEST_SUITE_P(
    Stamps, TimeStampTest,
    ::testing::Values(StampCase{{1996, 3, 15, 14, 2, 33}, "03/15/96 14:02:33  "},
                      StampCase{{2000, 1, 1, 0, 0, 0}, "01/01/00 00:00:00  "},
                      StampCase{{2024, 12, 31, 23, 59, 59}, "12/31/24 23:59:59  "},
                      StampCase{{2107, 7, 4, 9, 5, 7}, "07/04/07 09:05:07  "},
                      // A clock gone wrong still gives 19 characters.
                      StampCase{{-5, 123, -1, 100, 60, 61}, "23/99/95 00:60:61  "}));

// 300 is 0x012c and is stored as 2c 01. Each value is also read back; -1 has to come back
// negative, as a negative count is what makes the log start afresh.
TEST(LogFormatTest, CountIsLittleEndianSigned) {
  const struct {
    std::int16_t count;
    const char* hex;
  } cases[] = {{0, "00 00"}, {1, "01 00"}, {300, "2c 01"}, {32767, "ff 7f"}, {-1, "ff ff"}};
  for (const auto& c : cases) {
    unsigned char bytes[2];
    logformat::EncodeCount(c.count, bytes);
    const std::string s(reinterpret_cast<const char*>(bytes), 2);
    EXPECT_TRUE(BytesEqual(FromHex(c.hex), s)) << c.count;
    EXPECT_EQ(c.count, logformat::DecodeCount(bytes));
  }
}

TEST(LogFormatTest, EntryTextEndsAtTheFirstZeroByte) {
  std::string entry = logformat::MakeEntry("abc");
  ASSERT_EQ(80u, entry.size());
  EXPECT_EQ("abc", logformat::EntryText(entry.data()));
  // The replacement begins at index 4 and leaves the zero byte at index 3, so the text must still
  // end after "abc".
  entry.replace(4, 5, "junk!");  // filler other than zero bytes, as a rewritten log may carry
  EXPECT_EQ("abc", logformat::EntryText(entry.data()));
  // Without any zero byte the text stops at 80 characters and does not run into the next entry.
  EXPECT_EQ(std::string(80, 'x'), logformat::EntryText(std::string(80, 'x').data()));
  EXPECT_EQ("a", logformat::EntryText(logformat::MakeEntry(std::string("a\0b", 3)).data()));
}

}  // namespace

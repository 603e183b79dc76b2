/*
 * Drives the recorder as the program does, by publishing events on a stream it is subscribed to,
 * and checks the journal entries that result. Run builds a new journal and recorder each time, so
 * two runs in a row act as a restart, with the files on disk as the link between them. Entries
 * then reads a journal back and checks its chain before a test looks at single entries. The
 * source's settings can be changed between runs to act as a profile edited while the program was
 * not running. The last test sets up its own stream to see the order of disk calls.
 */
#include "audit/AuditRecorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/FakeAuditClock.h"
#include "audit/Sha256.h"
#include "platform/PosixFileSystem.h"
#include "support/RecordingFileSystem.h"
#include "support/TestFiles.h"

namespace {

using nlohmann::json;

// Both getters hand out the current members, so a test that changes them between two runs changes
// what the next start sees.
class FakeSource final : public IAuditSource {
 public:
  [[nodiscard]] std::string DataDir() const override { return dataDir; }
  [[nodiscard]] std::vector<IniEntry> Settings() const override { return settings; }
  // Where the journal is opened at the start. It is separate from the "Dir" setting below, and a
  // test may move one without the other.
  std::string dataDir;
  // The tests reach these by position: 0 is the data directory, 1 the baud rate, 2 the output.
  std::vector<IniEntry> settings = {{"Data", "Dir", ""},
                                    {"COMSettings", "Baud", "9600"},
                                    {"OutputSettings", "Out5", "0"}};
};

class AuditRecorderTest : public ::testing::Test {
 protected:
  AuditRecorderTest() {
    source.dataDir = dir.Path();
    source.settings[0].value = dir.Path();
  }

  // A run: the journal opened at kStarted, then the events.
  void Run(const std::vector<ProgramEvent>& events) {
    // Local to the run, and nothing is published at its end: a run given no kStopped leaves a
    // journal without a stop, as a crash would.
    AuditJournal journal(files, clock, {"lab", "bench-1", "quorvix", "1.0.0"});
    AuditRecorder recorder(journal, source, files);
    ProgramEvents stream;
    stream.Subscribe(&recorder);
    for (const ProgramEvent& event : events) stream.Publish(event);
  }

  // The entries of the journal, after checking that its chain is whole.
  std::vector<audit::Entry> Entries(const std::string& dataDir = "") {
    // Opened so that MonthFiles knows the directory. The identity is empty because this journal
    // appends nothing.
    AuditJournal reader(files, clock, {});
    reader.Open(dataDir.empty() ? dir.Path() : dataDir);  // nothing to repair: writes nothing
    std::vector<audit::Entry> entries;
    const audit::Check check = audit::Verify(files, reader.MonthFiles(), &entries);
    // Does not end the test: the entries are returned even when the chain is broken, so callers
    // check their number before using an index.
    EXPECT_TRUE(check.whole) << check.reason << " at " << check.file << ":" << check.line;
    return entries;
  }

  TempDir dir;
  PosixFileSystem files;
  FakeAuditClock clock;
  FakeSource source;
};

// Lets an event be filled in inside an initializer list. Without a fill function it carries its
// kind alone.
ProgramEvent Event(EventKind kind, const std::function<void(ProgramEvent&)>& fill = {}) {
  ProgramEvent event(kind);
  if (fill) fill(event);
  return event;
}

TEST_F(AuditRecorderTest, EachEventToItsEntry) {
  const std::string filed = dir / "05/05122500.TXT";
  std::filesystem::create_directories(dir / "05");
  // The finished entry below is checked against these very bytes: 18 for the first line and 8 for
  // the second, line ends included, make the size of 26.
  WriteFileBytes(filed, "05,1,001,1,100,2\r\n05,EOP\r\n");
  struct Case {
    ProgramEvent event;
    const char* entry;  // "" when the event makes none
    json details;
  };
  const std::string path = filed;
  const Case cases[] = {
      {Event(EventKind::kOnline), "online", json::object()},
      {Event(EventKind::kPortClosed), "", {}},
      {Event(EventKind::kOffline), "offline", json::object()},
      {Event(EventKind::kDeviceLost), "device-lost", json::object()},
      {Event(EventKind::kDeviceBack), "device-back", json::object()},
      {Event(EventKind::kProtocolStarted,
             [&](ProgramEvent& e) {
               e.protocol = 5;
               e.format = 2;
               e.path = path;
               e.name = "05/05122500.TXT";
             }),
       "protocol-started",
       {{"protocol", 5}, {"format", 2}, {"file", "05/05122500.TXT"}}},
      {Event(EventKind::kProtocolFinished,
             [&](ProgramEvent& e) {
               e.protocol = 5;
               e.path = path;
             }),
       "protocol-finished",
       {{"protocol", 5},
        {"file", "05/05122500.TXT"},
        {"size", 26},
        {"sha256", audit::Sha256Hex("05,1,001,1,100,2\r\n05,EOP\r\n")}}},
      {Event(EventKind::kProtocolFinished,
             [&](ProgramEvent& e) {
               // A file that cannot be read still gets its entry, with the error number in place
               // of size and hash. Its path lies outside the data directory and stays absolute.
               e.protocol = 3;
               e.path = "/elsewhere/gone.TXT";
             }),
       "protocol-finished",
       {{"protocol", 3}, {"file", "/elsewhere/gone.TXT"}, {"error", ENOENT}}},
      {Event(EventKind::kOutputFaultStarted,
             [&](ProgramEvent& e) {
               e.path = path;
               e.error = ENOSPC;
             }),
       "output-fault",
       {{"file", "05/05122500.TXT"}, {"error", ENOSPC}, {"reason", "No space left on device"}}},
      {Event(EventKind::kOutputFaultEnded,
             [&](ProgramEvent& e) {
               e.path = path;
               // The event's line count becomes "lost" here, and "count" for deleted log entries.
               e.lines = 2;
             }),
       "output-resumed",
       {{"file", "05/05122500.TXT"}, {"lost", 2}}},
      {Event(EventKind::kSettingChanged,
             [](ProgramEvent& e) {
               e.section = "COMSettings";
               e.key = "Baud";
               e.oldValue = "9600";
               e.newValue = "2400";
             }),
       "setting-changed",
       {{"section", "COMSettings"}, {"key", "Baud"}, {"old", "9600"}, {"new", "2400"},
        {"via", "dialog"}}},
      {Event(EventKind::kLogEntriesDeleted,
             [](ProgramEvent& e) {
               e.lines = 3;
               e.text = "12/25/26 14:02:33  Online";
               e.lastText = "12/25/26 15:00:00  Offline";
             }),
       "log-entries-deleted",
       {{"count", 3}, {"first", "12/25/26 14:02:33  Online"},
        {"last", "12/25/26 15:00:00  Offline"}}},
      {Event(EventKind::kLineFiled), "", {}},
      {Event(EventKind::kLogEntryWritten), "", {}},
      {Event(EventKind::kStopped, [](ProgramEvent& e) { e.error = 1; }), "stop", {{"exit", 1}}},
  };
  for (const Case& c : cases) {
    // A fresh journal for each case, so it holds the start and at most the one entry under test.
    TempDir data;
    // Read by the recorder when kStarted arrives, so it has to be set before Run.
    source.dataDir = data.Path();
    Run({Event(EventKind::kStarted), c.event});
    source.dataDir = dir.Path();
    std::vector<audit::Entry> entries = Entries(data.Path());
    const std::string what = std::string("event ") + std::to_string(static_cast<int>(c.event.kind));
    ASSERT_GE(entries.size(), 1U) << what;
    EXPECT_EQ(entries[0].event, "start") << what;
    // An event without an entry must leave the start alone in the journal.
    if (std::string(c.entry).empty()) {
      EXPECT_EQ(entries.size(), 1U) << what;
      continue;
    }
    ASSERT_EQ(entries.size(), 2U) << what;
    EXPECT_EQ(entries[1].event, c.entry) << what;
    // Relative to the data directory of that run: the files above lie in `dir`.
    json details = json::parse(entries[1].details);
    // Cuts the path only where the expected one is relative, so "/elsewhere/gone.TXT" is compared
    // as it is. The length of dir.Path() covers its closing slash, which leaves "05/05122500.TXT".
    if (details.contains("file") && details["file"].get<std::string>()[0] == '/' &&
        c.details["file"].get<std::string>()[0] != '/') {
      details["file"] = details["file"].get<std::string>().substr(dir.Path().size());
    }
    EXPECT_EQ(details, c.details) << what;
  }
}

TEST_F(AuditRecorderTest, TheStartHoldsTheSettingsAndTellsThoseChangedOnDiskSince) {
  Run({Event(EventKind::kStarted),
       Event(EventKind::kSettingChanged,
             [](ProgramEvent& e) {
               e.section = "OutputSettings";
               e.key = "Out5";
               e.oldValue = "0";
               e.newValue = "1";
             }),
       Event(EventKind::kStopped)});
  // The dialog's change reached the profile, then someone edited the baud rate by hand.
  source.settings[1].value = "4800";
  // Equals the value that the dialog's entry recorded, so it must raise no entry. That works only
  // if the start compares with the old settings plus the changes recorded after them: the first
  // start alone still says "0".
  source.settings[2].value = "1";
  Run({Event(EventKind::kStarted)});

  const std::vector<audit::Entry> entries = Entries();
  // Start, setting-changed and stop from the first run, then start and one setting-changed from
  // the second.
  ASSERT_EQ(entries.size(), 5U);
  // "stopped" has three values: null when there is no earlier run, as here, true after a run that
  // recorded its stop, and false after one that did not.
  EXPECT_EQ(json::parse(entries[0].details),
            json({{"settings",
                   {{"Data", {{"Dir", dir.Path()}}},
                    {"COMSettings", {{"Baud", "9600"}}},
                    {"OutputSettings", {{"Out5", "0"}}}}},
                  {"stopped", nullptr}}));
  EXPECT_EQ(entries[3].event, "start");
  EXPECT_EQ(json::parse(entries[3].details)["stopped"], true);
  EXPECT_EQ(json::parse(entries[3].details)["settings"]["COMSettings"]["Baud"], "4800");
  EXPECT_EQ(entries[4].event, "setting-changed");
  // "via" tells a change found at the start from one made in the dialog while running.
  EXPECT_EQ(json::parse(entries[4].details),
            json({{"section", "COMSettings"}, {"key", "Baud"}, {"old", "9600"}, {"new", "4800"},
                  {"via", "profile"}}));
}

TEST_F(AuditRecorderTest, AStartAfterARunWithoutItsStopSaysSo) {
  Run({Event(EventKind::kStarted), Event(EventKind::kOnline)});
  Run({Event(EventKind::kStarted)});
  const std::vector<audit::Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(json::parse(entries[2].details)["stopped"], false);
}

TEST_F(AuditRecorderTest, RecoveryNamesTheFileOfTheProtocolThatContinuesIt) {
  const std::string path = dir / "05/05122500.TXT";
  Run({Event(EventKind::kStarted), Event(EventKind::kPowerFailRecovery), Event(EventKind::kOnline),
       Event(EventKind::kProtocolStarted,
             [&](ProgramEvent& e) {
               e.protocol = 5;
               e.path = path;
             }),
       Event(EventKind::kPowerFailRecovery), Event(EventKind::kOffline)});
  const std::vector<audit::Entry> entries = Entries();
  std::vector<std::string> events;
  for (const audit::Entry& entry : entries) events.push_back(entry.event);
  // The first recovery was published before "online" but stands after it: it is held back until a
  // protocol start can give it a file, and is then written just ahead of that start.
  EXPECT_EQ(events, (std::vector<std::string>{"start", "online", "recovery", "protocol-started",
                                              "recovery", "offline"}));
  EXPECT_EQ(json::parse(entries[2].details), json({{"file", "05/05122500.TXT"}}));
  // No protocol followed the second recovery, so "offline" forces it out without a file, still
  // ahead of the "offline" entry.
  EXPECT_EQ(json::parse(entries[4].details), json({{"file", nullptr}}));
}

TEST_F(AuditRecorderTest, TheJournalFollowsTheDataDirectory) {
  TempDir other;
  const std::string next = other.Path();
  const std::string before = dir.Path();
  // The source keeps naming the old directory during this run, so the new one has to come from the
  // event's newValue.
  Run({Event(EventKind::kStarted),
       Event(EventKind::kSettingChanged,
             [&](ProgramEvent& e) {
               e.section = "Data";
               e.key = "Dir";
               e.oldValue = before;
               e.newValue = next;
             }),
       Event(EventKind::kOnline)});
  const std::vector<audit::Entry> old = Entries();
  // The move is the last entry here. "online" came after it and must not appear in the old
  // journal.
  ASSERT_EQ(old.size(), 2U);
  EXPECT_EQ(old[1].event, "setting-changed");
  const std::vector<audit::Entry> moved = Entries(other.Path());
  ASSERT_EQ(moved.size(), 2U);
  // The same change also opens the new journal, so each directory tells of the move and its chain
  // can be checked without the other.
  EXPECT_EQ(moved[0].event, "setting-changed");
  EXPECT_EQ(moved[0].details, old[1].details);
  EXPECT_EQ(moved[1].event, "online");
}

// A setting is told before the profile is written: the entry is on the disk when the
// listener returns.
TEST_F(AuditRecorderTest, ASettingsEntryIsSyncedWhileTheEventIsDelivered) {
  RecordingFileSystem recording(files, dir.Path());
  AuditJournal journal(recording, clock, {"lab", "bench-1", "quorvix", "1.0.0"});
  AuditRecorder recorder(journal, source, recording);
  ProgramEvents stream;
  stream.Subscribe(&recorder);
  stream.Publish(Event(EventKind::kStarted));
  std::vector<std::string> seen;
  // Subscribed after the recorder, to copy the calls made up to the moment the event reaches it.
  // An entry written later than that would be missing from the copy.
  EventListener after(stream, [&](const ProgramEvent& e) {
    if (e.kind == EventKind::kSettingChanged) seen = recording.calls;
  });
  // Drops the calls of the start, which also created the folder and the month file.
  recording.calls.clear();
  stream.Publish(Event(EventKind::kSettingChanged, [](ProgramEvent& e) {
    e.section = "COMSettings";
    e.key = "Baud";
    e.oldValue = "9600";
    e.newValue = "2400";
  }));
  // Open, write, sync and close. The month file exists by now, so no folder has to be made or
  // synced.
  ASSERT_EQ(seen.size(), 4U);
  EXPECT_EQ(seen[2], "sync AUDIT/202612.jsonl");
  EXPECT_EQ(seen[3], "close AUDIT/202612.jsonl");
}

}  // namespace

// The event log as a listener of the program's events: which events make which entries, and
// what it tells of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "eventlog/EventLog.h"
#include "platform/PosixFileSystem.h"
#include "support/FakeClock.h"
#include "support/LogEntries.h"
#include "support/TestFiles.h"

namespace {

// The test sets the kind and a name before it calls `fill`, so a row changes just the fields that
// matter to it. `entries` lists the texts the log must then hold, in the log's order; an empty
// list means the event must leave no entry.
struct EventCase {
  const char* name;
  std::function<void(ProgramEvent&)> fill;
  EventKind kind;
  std::vector<std::string> entries;
};

// GoogleTest prints the parameter of a failed test with this operator; without it the struct would
// be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const EventCase& c) { return out << c.name; }

class EventLogEventsTest : public ::testing::TestWithParam<EventCase> {
 protected:
  EventLogEventsTest() {
    // The folder comes first because the log file is made in it. The log subscribes last, so a
    // published event finds a file ready for its entries.
    log.SetDataDir(dir.Path());
    log.CreateLogIfMissing();
    events.Subscribe(&log);
  }
  // `log` stands last because it is built from `files`, `clock` and `events`: members are made in
  // this order and destroyed in reverse, so it goes before the objects it was given.
  TempDir dir;
  PosixFileSystem files;
  FakeClock clock;
  ProgramEvents events;
  EventLog log{files, clock, events};
};

TEST_P(EventLogEventsTest, AnEventMakesItsEntries) {
  ProgramEvent event(GetParam().kind);
  event.name = "05/05052100.TXT";
  GetParam().fill(event);
  events.Publish(event);
  // Whole lists are compared, so an entry too many fails as surely as one too few.
  EXPECT_EQ(LogEntries(log.LogFilePath()), GetParam().entries);
}

const auto kNothing = [](ProgramEvent&) {};

// A `kLineFiled` event makes an entry only in the two rows that set an error result. `lines` works
// in two ways: 3 lost lines give three equal "Output error" entries, while 7 dropped ones give a
// single entry with "(7 lines)", and 1 is told as "(1 line)". "NotStarted" says "new file"
// although the event carries a name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventLogEventsTest,
    ::testing::Values(
        EventCase{"Online", kNothing, EventKind::kOnline, {"Online"}},
        EventCase{"DeviceBack", kNothing, EventKind::kDeviceBack, {"Online"}},
        EventCase{"PortClosed", kNothing, EventKind::kPortClosed, {"Offline"}},
        EventCase{"DeviceLost", kNothing, EventKind::kDeviceLost, {"Offline"}},
        EventCase{"Offline", kNothing, EventKind::kOffline, {}},
        EventCase{"Recovery", kNothing, EventKind::kPowerFailRecovery, {"Powerfail recovery"}},
        EventCase{"Started", kNothing, EventKind::kProtocolStarted,
                  {"Started writing 05/05052100.TXT"}},
        EventCase{"NotStarted", kNothing, EventKind::kProtocolNotStarted,
                  {"Output error in new file"}},
        EventCase{"Finished", kNothing, EventKind::kProtocolFinished,
                  {"Finished writing 05/05052100.TXT"}},
        EventCase{"LineWritten", kNothing, EventKind::kLineFiled, {}},
        EventCase{"LineNotWritten",
                  [](ProgramEvent& e) { e.filed = true, e.result = LineResult::kOutputError; },
                  EventKind::kLineFiled, {"Output error in 05/05052100.TXT"}},
        EventCase{"LineNotConverted",
                  [](ProgramEvent& e) { e.filed = true, e.result = LineResult::kConvertError; },
                  EventKind::kLineFiled, {"Convert error in 05/05052100.TXT"}},
        EventCase{"Damaged", [](ProgramEvent& e) { e.text = "<CE-4>"; },
                  EventKind::kTransmissionError, {"Transmission error in 05/05052100.TXT<CE-4>"}},
        EventCase{"Waiting", kNothing, EventKind::kOutputFaultStarted,
                  {"Output error in 05/05052100.TXT"}},
        EventCase{"Resumed", kNothing, EventKind::kOutputFaultEnded,
                  {"Output resumed in 05/05052100.TXT"}},
        EventCase{"ResumedWithLoss", [](ProgramEvent& e) { e.lines = 1; },
                  EventKind::kOutputFaultEnded,
                  {"Output resumed in 05/05052100.TXT", "Output lost in 05/05052100.TXT (1 line)"}},
        EventCase{"Lost", [](ProgramEvent& e) { e.lines = 3; }, EventKind::kOutputLost,
                  {"Output error in 05/05052100.TXT", "Output error in 05/05052100.TXT",
                   "Output error in 05/05052100.TXT"}},
        EventCase{"Dropped", [](ProgramEvent& e) { e.lines = 7; }, EventKind::kBacklogDropped,
                  {"Output lost in 05/05052100.TXT (7 lines)"}},
        EventCase{"CounterSilent", [](ProgramEvent& e) { e.text = "05", e.when = "14:02"; },
                  EventKind::kCounterSilent, {"Counter silent since 14:02 in protocol 05"}},
        EventCase{"CounterResumed", [](ProgramEvent& e) { e.text = "05"; },
                  EventKind::kCounterResumed, {"Counter resumed in protocol 05"}},
        EventCase{"CounterIdle", [](ProgramEvent& e) { e.when = "23:59"; },
                  EventKind::kCounterIdle, {"Counter idle since 23:59"}},
        EventCase{"SettingChanged", kNothing, EventKind::kSettingChanged, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EventLogTells, EachEntryWrittenAndEachChangeOfItsState) {
  TempDir dir;
  PosixFileSystem files;
  FakeClock clock;
  ProgramEvents events;
  EventLog log{files, clock, events};
  std::vector<std::string> written;
  int changes = 0;
  // Registered before the first write so that no change of state goes uncounted. The lambda holds
  // references to `written` and `changes`, which are declared earlier and so outlive the listener.
  EventListener listener(events, [&](const ProgramEvent& e) {
    if (e.kind == EventKind::kLogEntryWritten) written.emplace_back(e.text);
    if (e.kind == EventKind::kLogStateChanged) ++changes;
  });
  log.SetDataDir(dir / "gone/");  // no folder: the entry waits
  log.WriteLogEntry(logOnline, nullptr);
  EXPECT_TRUE(log.Fails());
  // The step into the failing state is told once; the entry itself is not told until it is in the
  // file.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(written.empty());
  ASSERT_TRUE(files.MakeDirectory(dir / "gone"));
  // The folder now exists, so the waiting entry is written and the state changes back, which makes
  // two changes in all.
  log.Retry();
  EXPECT_FALSE(log.Fails());
  EXPECT_EQ(changes, 2);
  // The text told to listeners carries the time stamp, unlike the texts compared in the test
  // above.
  EXPECT_EQ(written, std::vector<std::string>{"05/21/96 14:02:33  Online"});
}

}  // namespace

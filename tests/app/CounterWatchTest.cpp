// The watch of a counter that goes quiet, on a fake clock: what it tells, and when.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CounterWatch.h"
#include "support/FakeClock.h"
#include "support/FakeSteadyClock.h"

namespace {

// Travels in the scripted protocol events and is expected back in the events that the watch
// publishes about them.
constexpr const char* kPath = "/data/05/05052100.TXT";

// The program's events played from a script, a word a step:
//   online, offline (port closed, then offline), lost, back (the device), new (a new document),
//   start (protocol 05 starts with its first line), line (a line of the running protocol, or
//   one outside any), end (the end-of-protocol line: the line, then the protocol finished),
//   next (the protocol finished by the first line of another), +N (N minutes pass), check.
// What the watch tells is written down as "silent 05 14:02", "resumed 05", "idle 14:02".
class WatchScript {
 public:
  explicit WatchScript(WatchSettings settings) : m_settings(settings) {
    // Scripts count from here: "silent 05 14:12" means that the last line came ten minutes into
    // the script.
    clock.Set(LocalTime{1996, 5, 21, 14, 2, 0});
  }

  // Returns a copy of everything told so far; a second call on the same object goes on from the
  // first one's state.
  std::vector<std::string> Play(const std::string& script) {
    std::istringstream words(script);
    std::string word;
    while (words >> word) Step(word);
    return told;
  }

  void Step(const std::string& word) {
    if (word == "online") {
      Tell(EventKind::kOnline);
    } else if (word == "offline") {
      Tell(EventKind::kPortClosed);
      Tell(EventKind::kOffline);
    } else if (word == "lost") {
      Tell(EventKind::kDeviceLost);
    } else if (word == "back") {
      Tell(EventKind::kDeviceBack);
    } else if (word == "new") {
      Tell(EventKind::kNewDocument);
    } else if (word == "start") {
      TellProtocol(EventKind::kProtocolStarted);
      TellProtocol(EventKind::kLineFiled);
    } else if (word == "line") {
      TellProtocol(EventKind::kLineFiled);
    } else if (word == "end") {
      // The line goes first, while the protocol is still running, so a silence is resumed by it
      // and the finish that follows must not tell it again.
      TellProtocol(EventKind::kLineFiled);
      TellProtocol(EventKind::kProtocolFinished);
    } else if (word == "next") {
      // Sent without a line of protocol 05 before it: the finish by itself has to end a silence as
      // resumed.
      TellProtocol(EventKind::kProtocolFinished);
    } else if (word == "check") {
      watch.Check();
    } else if (word[0] == '+') {
      Pass(std::stoi(word.substr(1)));
    } else {
      // A misspelt step would otherwise do nothing, and a case that expects no events would pass
      // for the wrong reason.
      ADD_FAILURE() << "no such step: " << word;
    }
  }

  // Both clocks go on by `minutes`.
  void Pass(int minutes) {
    LocalTime now = clock.Now();
    // Carries whole days: +6000 from 14:02 gives 6842 minutes, which is 4 days and 18:02. The
    // month is not carried, so a script has to end within May.
    const int total = now.hour * 60 + now.minute + minutes;
    now.day += total / (24 * 60);
    now.hour = total / 60 % 24;
    now.minute = total % 60;
    clock.Set(now);
    // Widened before multiplying, because from 35792 minutes on the milliseconds no longer fit a
    // 32-bit int.
    steady.Advance(static_cast<std::int64_t>(minutes) * 60 * 1000);
  }

  // Publishes the bare kind, which is enough for events that belong to no protocol.
  void Tell(EventKind kind) { events.Publish(ProgramEvent{kind}); }
  void TellProtocol(EventKind kind) {
    ProgramEvent event{kind};
    event.protocol = 5;
    event.text = "05";
    event.path = kPath;
    event.filed = true;
    events.Publish(event);
  }

  FakeClock clock;
  FakeSteadyClock steady;
  ProgramEvents events;
  // A copy of the caller's settings that lives as long as the watch. It stands above the watch
  // because the watch goes on reading the object it was given.
  WatchSettings m_settings;
  CounterWatch watch{events, clock, steady, m_settings};
  std::vector<std::string> told;
  // The listener's type is spelled out because a member's template arguments cannot be deduced
  // from its initialiser. It hears the script's own events on the same stream too and passes over
  // them, and it stands below told, which it fills.
  EventListener<std::function<void(const ProgramEvent&)>> recorder{
      events, [this](const ProgramEvent& e) {
        if (e.kind == EventKind::kCounterSilent) {
          told.push_back("silent " + std::string(e.text) + " " + std::string(e.when));
        } else if (e.kind == EventKind::kCounterResumed) {
          told.push_back("resumed " + std::string(e.text));
        } else if (e.kind == EventKind::kCounterIdle) {
          told.push_back("idle " + std::string(e.when));
        }
      }};
};

struct WatchCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Minutes without a line before a silence is told; 0 turns this half of the watch off, and 0 in
  // idleHours the other half.
  int silentMinutes;
  int idleHours;
  const char* script;
  std::vector<std::string> told;
};

// GoogleTest prints a failing parameter through this operator, so the case shows by name and not
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const WatchCase& c) { return out << c.name; }

class CounterWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(CounterWatchTest, TellsWhatLastedLongEnough) {
  WatchSettings settings;
  settings.nSilentMinutes = GetParam().silentMinutes;
  settings.nIdleHours = GetParam().idleHours;
  WatchScript script(settings);
  EXPECT_EQ(script.Play(GetParam().script), GetParam().told) << GetParam().script;
}

// The times told follow from the steps. In SilentAgainAfterResuming the line at 14:17 ends the
// first silence and starts a new count, so the check at 14:32 tells "silent 05 14:17". A lost
// device stops the count and its return starts it afresh: 10 minutes before and 10 after tell
// nothing, while 15 after the return do, still naming 14:02, the time of the last line. Idle time
// runs from going online or from the end of a protocol, whichever is later.
INSTANTIATE_TEST_SUITE_P(
    Cases, CounterWatchTest,
    ::testing::Values(
        // Silence in mid-protocol.
        WatchCase{"SilentOnceAtTheMinute", 15, 0, "online start +14 check +1 check +5 check +60 check",
                  {"silent 05 14:02"}},
        WatchCase{"SinceTheLastLine", 15, 0, "online start +3 line +7 line +15 check",
                  {"silent 05 14:12"}},
        WatchCase{"LinesInTimeKeepItQuiet", 15, 0,
                  "online start +14 line +14 check line +14 check", {}},
        WatchCase{"ResumedOnceByTheNextLine", 15, 0, "online start +15 check line line check",
                  {"silent 05 14:02", "resumed 05"}},
        WatchCase{"ResumedByTheEndOfProtocol", 15, 0, "online start +20 check end +60 check",
                  {"silent 05 14:02", "resumed 05"}},
        WatchCase{"ResumedByTheNextProtocolsFirstLine", 15, 0, "online start +20 check next",
                  {"silent 05 14:02", "resumed 05"}},
        WatchCase{"SilentAgainAfterResuming", 15, 0, "online start +15 check line +15 check",
                  {"silent 05 14:02", "resumed 05", "silent 05 14:17"}},
        WatchCase{"NotBetweenProtocols", 15, 0, "online start line end +60 check line +60 check",
                  {}},
        WatchCase{"NotBeforeAProtocol", 15, 0, "online +60 check", {}},
        WatchCase{"OffWithZero", 0, 0, "online start +600 check", {}},
        WatchCase{"NotOffline", 15, 0, "online start +10 offline +60 check", {}},
        WatchCase{"OfflineEndsASilenceWithoutResuming", 15, 0,
                  "online start +15 check offline online line +15 check", {"silent 05 14:02"}},
        WatchCase{"ANewDocumentEndsASilenceWithoutResuming", 15, 0,
                  "online start +15 check new line +15 check", {"silent 05 14:02"}},
        WatchCase{"NotWhileTheDeviceIsLost", 15, 0, "online start +10 lost +60 check back +10 check",
                  {}},
        WatchCase{"CountedAgainFromTheDevicesReturn", 15, 0,
                  "online start +10 lost +60 back +15 check", {"silent 05 14:02"}},
        WatchCase{"ASilenceToldBeforeTheLossResumesWithTheNextLine", 15, 0,
                  "online start +15 check lost +5 back line", {"silent 05 14:02", "resumed 05"}},
        // Idle: online with no protocol at all.
        WatchCase{"IdleOnceAtTheHour", 15, 2, "online +119 check +1 check +60 check",
                  {"idle 14:02"}},
        WatchCase{"IdleOffByDefault", 15, 0, "online +6000 check", {}},
        WatchCase{"IdleCountsFromTheEndOfTheLastProtocol", 15, 2,
                  "online +60 start line end +119 check +1 check", {"idle 15:02"}},
        WatchCase{"IdleNotDuringAProtocol", 0, 2, "online start +600 check", {}},
        WatchCase{"LinesOutsideAProtocolAreNoProtocol", 15, 2, "online +60 line +60 check",
                  {"idle 14:02"}},
        WatchCase{"IdleAgainAfterAProtocol", 15, 2, "online +120 check start end +120 check",
                  {"idle 14:02", "idle 16:02"}},
        WatchCase{"IdleAgainAfterOfflineAndOnline", 15, 2,
                  "online +120 check offline online +120 check", {"idle 14:02", "idle 16:02"}},
        WatchCase{"OfflineResetsTheIdleTime", 15, 2, "online +100 offline +100 online +100 check",
                  {}},
        WatchCase{"IdleNotWhileOffline", 15, 2, "online offline +600 check", {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The fields that the listeners (the log, the fault, the metrics) read.
TEST(CounterWatchFields, SilentAndResumedNameTheProtocolAndItsFile) {
  // Left at the defaults, so this test also depends on a silence being told after 15 minutes.
  WatchSettings settings;
  WatchScript script(settings);
  std::vector<std::string> fields;
  // Joins the script's own recorder on the same events. Declared after the script, it is gone
  // before the events it listens to.
  EventListener listener(script.events, [&](const ProgramEvent& e) {
    if (e.kind == EventKind::kCounterSilent || e.kind == EventKind::kCounterResumed) {
      fields.push_back(std::to_string(e.protocol) + " " + std::string(e.path));
    }
  });
  script.Play("online start +15 check line");
  // Two equal entries, the first from the silence and the second from the resuming.
  EXPECT_EQ(fields, (std::vector<std::string>{std::string("5 ") + kPath, std::string("5 ") + kPath}));
}

// The profile is read after the watch is made (QtAppRuntime makes it before InitInstance).
TEST(CounterWatchFields, ReadsTheSettingsAtEachCheck) {
  WatchSettings settings;
  settings.nSilentMinutes = 0;
  FakeClock clock;
  FakeSteadyClock steady;
  ProgramEvents events;
  // The watch has to keep hold of this very object; with a copy the change further down would not
  // reach it.
  CounterWatch watch(events, clock, steady, settings);
  int silent = 0;
  EventListener listener(events, [&](const ProgramEvent& e) {
    if (e.kind == EventKind::kCounterSilent) ++silent;
  });
  events.Publish(ProgramEvent{EventKind::kOnline});
  // No line follows the start, so the start itself has to begin the count.
  events.Publish(ProgramEvent{EventKind::kProtocolStarted});
  // The wall clock stands still here, which shows that the length of a silence is taken from the
  // steady clock.
  steady.Advance(2 * 60 * 1000);
  watch.Check();
  EXPECT_EQ(silent, 0);
  settings.nSilentMinutes = 1;
  // No time has passed since the last check: the two minutes already gone exceed the new limit of
  // one, so the silence is told at once.
  watch.Check();
  EXPECT_EQ(silent, 1);
}

}  // namespace

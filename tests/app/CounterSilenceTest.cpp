// What the user learns of a counter gone quiet: the fault shown while it lasts and the event
// log's entries, through the application and its receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CounterWatch.h"
#include "support/FakeSteadyClock.h"
#include "support/ReceptionHarness.h"

namespace {

// Runs a real application on the harness and gives it a watch that has no timer here: a silence is
// noticed when a test calls Check(), after Pass() has moved the time.
class CounterSilenceTest : public ::testing::Test {
 protected:
  // SilentMinutes is left out of this profile, so the tests of the base fixture rely on the
  // default of 15 minutes.
  explicit CounterSilenceTest(const std::string& profileExtra = "[Watch]\nIdleHours=2\n")
      : h(profileExtra) {}

  // Both clocks go on by `minutes` (within the day).
  void Pass(int minutes) {
    // The wall clock supplies the time named in the texts and the steady clock the length of the
    // quiet, so they have to move together. From 14:02, 119 minutes give 961 minutes of the day,
    // which is 16:01; the hour is not wrapped at midnight.
    LocalTime now = h.clock.Now();
    const int total = now.hour * 60 + now.minute + minutes;
    now.hour = total / 60;
    now.minute = total % 60;
    h.clock.Set(now);
    steady.Advance(static_cast<std::int64_t>(minutes) * 60 * 1000);
  }
  // The log entries that the watch made.
  std::vector<std::string> WatchEntries() const {
    std::vector<std::string> entries;
    for (const std::string& entry : h.Log()) {
      if (entry.rfind("Counter ", 0) == 0) entries.push_back(entry);
    }
    return entries;
  }

  ReceptionHarness h;
  FakeSteadyClock steady;
  // Comes last because it is built from the harness's events and settings and from the steady
  // clock; it is also destroyed first.
  CounterWatch watch{h.app->Events(), h.clock, steady, h.app->Watch()};
};

TEST_F(CounterSilenceTest, ASilenceInMidProtocolIsAFaultUntilTheNextLine) {
  h.app->OnOnline();
  h.Receive("05,1,001,1,100,2\r\n");  // 14:02:33
  Pass(14);
  watch.Check();
  EXPECT_EQ(h.ui.fault, "");
  Pass(1);
  watch.Check();
  // A second check at the same minute must add neither a fault change nor a log entry.
  watch.Check();
  EXPECT_EQ(h.ui.fault, "Counter silent since 14:02 in protocol 05");
  EXPECT_EQ(h.ui.faultChanges, std::vector<std::string>{"Counter silent since 14:02 in protocol 05"})
      << "told once";
  EXPECT_EQ(WatchEntries(), std::vector<std::string>{"Counter silent since 14:02 in protocol 05"});

  h.Receive("05,1,002,2,200,2\r\n05,EOP\r\n");
  EXPECT_EQ(h.ui.fault, "");
  EXPECT_EQ(h.ui.faultChanges,
            (std::vector<std::string>{"Counter silent since 14:02 in protocol 05", ""}));
  const std::vector<std::string> log = h.Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "Online");
  EXPECT_EQ(log[1].rfind("Started writing 05/", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "Counter silent since 14:02 in protocol 05");
  EXPECT_EQ(log[3], "Counter resumed in protocol 05") << "behind the silence, before the end";
  EXPECT_EQ(log[4].rfind("Finished writing 05/", 0), 0u) << log[4];
  // Position 19 is just behind "Started writing 05/", so the rest of the entry is the file's name,
  // which is put behind the folder again.
  EXPECT_EQ(h.DataFile("05/" + log[1].substr(19)),
            "05,1,001,1,100,2\r\n05,1,002,2,200,2\r\n05,EOP\r\n")
      << "the lines are filed as ever";
}

TEST_F(CounterSilenceTest, TheSilenceShowsBesideAnotherFault) {
  h.app->OnOnline();
  h.Receive("05,1,001,1,100,2\r\n");
  h.app->SetFallbackFault("cannot make /data/05/: Permission denied");
  Pass(15);
  watch.Check();
  // Compares the 14 characters up to the home folder's slash and leaves the rest of the path open.
  EXPECT_EQ(h.ui.fault.substr(0, 14), "Filing into ~/") << h.ui.fault;
  EXPECT_NE(h.ui.fault.find(" | Counter silent since 14:02 in protocol 05"), std::string::npos)
      << h.ui.fault;
  EXPECT_EQ(h.ui.faultChanges.size(), 2u) << "a fault more: told as a change";
}

TEST_F(CounterSilenceTest, GoingOfflineEndsTheSilenceWithoutAResumedEntry) {
  h.app->OnOnline();
  h.Receive("05,1,001,1,100,2\r\n");
  Pass(20);
  watch.Check();
  ASSERT_EQ(h.ui.fault, "Counter silent since 14:02 in protocol 05");
  h.app->OnOffline();
  EXPECT_EQ(h.ui.fault, "");
  // No line has come, so nothing resumed: the fault goes, but the log keeps the silence as its
  // last word.
  EXPECT_EQ(WatchEntries(), std::vector<std::string>{"Counter silent since 14:02 in protocol 05"});
}

TEST_F(CounterSilenceTest, IdleOnlineIsAFaultUntilAProtocolStarts) {
  h.app->OnOnline();  // 14:02
  // One minute short of the two hours in the profile; the next minute completes them.
  Pass(119);
  watch.Check();
  EXPECT_EQ(h.ui.fault, "");
  Pass(1);
  watch.Check();
  EXPECT_EQ(h.ui.fault, "Counter idle since 14:02: no protocol for 2 hours");
  EXPECT_EQ(WatchEntries(), std::vector<std::string>{"Counter idle since 14:02"});
  h.Receive("05,1,001,1,100,2\r\n");
  EXPECT_EQ(h.ui.fault, "");
  EXPECT_EQ(h.ui.faultChanges,
            (std::vector<std::string>{"Counter idle since 14:02: no protocol for 2 hours", ""}));
}

class CounterSilenceOptionTest : public CounterSilenceTest {
 protected:
  // One hour also brings out the singular in the fault's text, and Protocol=0 keeps the entries
  // out of the log.
  CounterSilenceOptionTest()
      : CounterSilenceTest("[Watch]\nSilentMinutes=1\nIdleHours=1\n[LogOptions]\nProtocol=0\n") {}
};

// The settings come from the profile; the entries are protocol entries, and a lab that does
// not log protocols still sees the fault.
TEST_F(CounterSilenceOptionTest, TheProfileSetsTheTimesAndTheProtocolOptionTheEntries) {
  h.app->OnOnline();
  Pass(60);
  watch.Check();
  EXPECT_EQ(h.ui.fault, "Counter idle since 14:02: no protocol for 1 hour");
  // Arrives at 15:02, so it ends the idle time and starts the count for the silence named two
  // steps on.
  h.Receive("05,1,001,1,100,2\r\n");
  Pass(1);
  watch.Check();
  EXPECT_EQ(h.ui.fault, "Counter silent since 15:02 in protocol 05");
  h.Receive("05,1,002,2,200,2\r\n");
  EXPECT_EQ(h.ui.fault, "");
  // The start of the protocol, the idle time, the silence and the resuming have all gone unlogged.
  EXPECT_EQ(h.Log(), std::vector<std::string>{"Online"});
}

}  // namespace

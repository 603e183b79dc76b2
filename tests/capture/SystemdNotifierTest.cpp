// What the service manager is told, through the seam of sd_notify: READY once, one STATUS per
// turn of the event loop whatever a turn brought, the watchdog from the event loop, STOPPING.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/SystemdNotifier.h"
#include "support/FakeClock.h"

namespace {

// QCoreApplication keeps references to argc and argv, so they have to live as long as it does;
// hence the statics. A process may have one such object, so it is made at the first call and
// shared by the tests.
QCoreApplication& Qt() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class SystemdNotifierTest : public ::testing::Test {
 protected:
  // The application has to exist before a notifier is made, because posted events and timers need
  // it to be delivered.
  SystemdNotifierTest() { (void)Qt(); }

  // The notifier holds callbacks into this fixture, so it has to go before the fixture does. The
  // tests keep it in a local variable, which ends with the test body while the members are still
  // alive.
  std::unique_ptr<SystemdNotifier> Make(std::uint64_t watchdogUsec = 0) {
    return std::make_unique<SystemdNotifier>(
        events, [this] { return device; }, clock, [this](const std::string& m) { told.push_back(m); },
        watchdogUsec);
  }
  // One turn of the event loop (and whatever it posts at once).
  static void Turn() { QCoreApplication::processEvents(); }
  // processEvents returns as soon as nothing is pending, and the 5 ms merely cap one call. The
  // loop therefore spins until the time is up, giving timers the chance to fire.
  static void RunFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // Matches whole messages. The difference between told.size() and the size of this result is the
  // number of such messages, which is how pings are counted.
  [[nodiscard]] std::vector<std::string> Without(const std::string& what) const {
    std::vector<std::string> rest;
    for (const std::string& m : told) {
      if (m != what) rest.push_back(m);
    }
    return rest;
  }

  ProgramEvents events;
  FakeClock clock;
  std::string device = "/dev/ttyUSB0 9600 7E1";
  std::vector<std::string> told;
};

ProgramEvent Line() {
  ProgramEvent event(EventKind::kLineFiled);
  event.text = "05,1,001,1,100,2";
  event.filed = true;
  return event;
}

TEST_F(SystemdNotifierTest, ReadyOnceWithTheFirstStatusAndOneStatusPerTurn) {
  const auto notifier = Make();
  Turn();
  EXPECT_EQ(told, (std::vector<std::string>{"STATUS=starting"}));
  told.clear();

  events.Publish(ProgramEvent(EventKind::kOnline));
  ProgramEvent started(EventKind::kProtocolStarted);
  started.text = "05";
  started.path = "/data/05/05122400.TXT";
  events.Publish(started);
  // With the two events before them these make 102 events in one turn, and one message is expected
  // for them all.
  for (int i = 0; i < 100; ++i) events.Publish(Line());
  EXPECT_TRUE(told.empty()) << "nothing is told before the turn ends";
  Turn();
  EXPECT_EQ(told, (std::vector<std::string>{"READY=1\nSTATUS=online /dev/ttyUSB0 9600 7E1; protocol 05 into "
                                            "05122400.TXT; last line 14:02:33"}));
  told.clear();

  // A turn that changes nothing tells nothing; the next change is a STATUS without READY.
  events.Publish(Line());
  Turn();
  EXPECT_TRUE(told.empty());
  clock.Set(LocalTime{1996, 5, 21, 14, 2, 40});
  events.Publish(Line());
  Turn();
  EXPECT_EQ(told,
            (std::vector<std::string>{
                "STATUS=online /dev/ttyUSB0 9600 7E1; protocol 05 into 05122400.TXT; last line 14:02:40"}));
}

TEST_F(SystemdNotifierTest, WaitingForTheDeviceIsReady) {
  const auto notifier = Make();
  // Waiting reaches the notifier by a direct call, not through the published events, but is told
  // at the end of the turn like them.
  notifier->OnWaiting("Device: /dev/ttyUSB0\nReason: it does not exist (No such file or directory).\n");
  Turn();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(
      told[0],
      "READY=1\nSTATUS=waiting for /dev/ttyUSB0 9600 7E1: it does not exist (No such file or directory); "
      "retrying every second");
  events.Publish(ProgramEvent(EventKind::kOnline));
  Turn();
  ASSERT_EQ(told.size(), 2u);
  // READY went out with the waiting message, so coming online is a plain STATUS.
  EXPECT_EQ(told[1], "STATUS=online /dev/ttyUSB0 9600 7E1");
}

TEST_F(SystemdNotifierTest, StoppingIsToldAtOnceAndNothingOfTheStatusAfterIt) {
  const auto notifier = Make();
  Turn();
  told.clear();
  events.Publish(ProgramEvent(EventKind::kOnline));
  notifier->Stopping();
  // No turn has run since the online event, so its status is still pending. Stopping overtakes it,
  // and the count after the next turn shows that it is dropped, not sent late.
  EXPECT_EQ(told, (std::vector<std::string>{"STOPPING=1\nSTATUS=stopping"}));
  events.Publish(ProgramEvent(EventKind::kOffline));
  Turn();
  EXPECT_EQ(told.size(), 1u) << told.back();
}

TEST_F(SystemdNotifierTest, TheWatchdogPingsFromTheEventLoopAtHalfItsTime) {
  {
    const auto none = Make(0);
    RunFor(60);
    EXPECT_EQ(Without("WATCHDOG=1").size(), told.size()) << "no watchdog asked for";
  }
  told.clear();
  const auto notifier = Make(40000);  // 40 ms: a ping every 20 ms
  RunFor(10);
  // 10 ms is half the interval of 20 ms, so a ping by now would mean one sent at the start or a
  // wrong interval.
  const std::size_t early = told.size() - Without("WATCHDOG=1").size();
  EXPECT_EQ(early, 0u);
  RunFor(150);
  // About eight pings fit into the 160 ms; asking for three leaves room for a slow machine.
  EXPECT_GE(told.size() - Without("WATCHDOG=1").size(), 3u);
  // Events that are not delivered by the loop do not ping.
  told.clear();
  // Three intervals pass without the event loop running. A ping sent from another thread would
  // show here, and would report a hung loop as alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_TRUE(told.empty());
}

TEST_F(SystemdNotifierTest, UnsubscribesWhenItGoes) {
  // Destroyed before any turn, so its first "STATUS=starting" must not come out later either, and
  // the event published next must find no subscriber.
  Make().reset();
  events.Publish(ProgramEvent(EventKind::kOnline));
  Turn();
  EXPECT_TRUE(told.empty());
}

}  // namespace

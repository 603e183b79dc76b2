// The metrics file driven by the event loop: a burst of events in one turn makes one write on
// the next turn, and the file is written again on the interval with nothing changed.
#include "driver/QtMetricsTimer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "metrics/MetricsFile.h"
#include "output/COutputQueue.h"
#include "platform/PosixFileSystem.h"
#include "support/RecordingFileSystem.h"
#include "support/TestFiles.h"

namespace {

// The static locals keep argc and argv alive as long as the application, which holds a reference
// to argc, and give all tests the one instance a process may have.
QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "driver_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class QtMetricsTimerTest : public ::testing::Test {
 protected:
  QtMetricsTimerTest() : recording(posix, dir.Path()), queue(posix), metrics(events, recording, queue) {
    (void)Application();
  }
  // Counts recorded calls that begin with "rename ", so a write of the file counts once as long as
  // it ends in a single rename.
  [[nodiscard]] long Writes() const {
    return std::count_if(recording.calls.begin(), recording.calls.end(),
                         [](const std::string& call) { return call.rfind("rename ", 0) == 0; });
  }
  // processEvents returns once nothing is pending and does not wait, so several turns pass without
  // real time going by.
  void Turns(int n) {
    for (int i = 0; i < n; ++i) QCoreApplication::processEvents();
  }

  // Declaration order matters: each member is built from those above it and destroyed before them.
  TempDir dir;
  PosixFileSystem posix;
  RecordingFileSystem recording;
  COutputQueue queue;
  ProgramEvents events;
  MetricsFile metrics;
};

TEST_F(QtMetricsTimerTest, ABurstOfChangesMakesOneWriteOnTheNextTurn) {
  // An interval of 60 seconds keeps periodic writes out of the counts below.
  QtMetricsTimer timer(metrics, 60000);
  metrics.Start(dir / "quorvix-lab1.prom");
  EXPECT_EQ(Writes(), 1);
  for (int i = 0; i < 100; ++i) events.Publish(ProgramEvent{EventKind::kLineFiled});
  EXPECT_EQ(Writes(), 1);  // not while the turn goes on
  Turns(3);
  EXPECT_EQ(Writes(), 2);
  EXPECT_NE(ReadFileBytes(dir / "quorvix-lab1.prom").find("\nquorvix_lines_received_total{counter=\"lab1\"} 100\n"),
            std::string::npos);
  events.Publish(ProgramEvent{EventKind::kLogEntryWritten});  // no figure changed
  Turns(3);
  EXPECT_EQ(Writes(), 2);
  events.Publish(ProgramEvent{EventKind::kOnline});
  Turns(3);
  EXPECT_EQ(Writes(), 3);
}

TEST_F(QtMetricsTimerTest, TheFileIsWrittenOnTheIntervalWithNothingChanged) {
  QtMetricsTimer timer(metrics, 20);
  metrics.Start(dir / "quorvix-lab1.prom");
  QEventLoop loop;
  QTimer::singleShot(1000, &loop, &QEventLoop::quit);
  loop.exec();
  // A second holds about 50 intervals of 20 ms; asking for only 3 writes, the one at the start
  // included, leaves room for a slow machine.
  EXPECT_GE(Writes(), 3);
}

TEST_F(QtMetricsTimerTest, NothingIsWrittenBeforeTheStartOrAfterTheStop) {
  QtMetricsTimer timer(metrics, 20);
  events.Publish(ProgramEvent{EventKind::kOnline});
  QEventLoop loop;
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(Writes(), 0);
  metrics.Start(dir / "quorvix-lab1.prom");
  metrics.Stop();
  // Read after Stop, so a write that Stop itself makes is already in the count.
  const long atStop = Writes();
  events.Publish(ProgramEvent{EventKind::kOffline});
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(Writes(), atStop);
}

}  // namespace

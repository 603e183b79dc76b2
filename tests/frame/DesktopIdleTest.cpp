/*
 * Checks that work given to an idle driver runs from the event loop once there is some to do, and
 * waits while a modal dialog is open. Two tests hand over a pair of lambdas, the step and the
 * question whether there is work; the last builds the driver over the application and its frame
 * and watches the document instead.
 */
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "frame/DesktopIdle.h"
#include "driver/QtIdleDriver.h"

namespace {

// Runs the event loop until it has been waiting for events a few times.
void RunLoopBriefly() {
  QEventLoop loop;
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(DesktopIdleTest, RunsWhenTheLoopIsIdleAndThereIsWork) {
  int runs = 0;
  bool work = false;
  // The step clears the flag itself, so the next idle turn finds no work and runs stays at 1.
  const auto idle = MakeDesktopIdleDriver([&] { ++runs; work = false; return true; }, [&] { return work; });
  RunLoopBriefly();
  EXPECT_EQ(runs, 0) << "nothing to do, nothing runs";
  work = true;
  RunLoopBriefly();
  EXPECT_EQ(runs, 1);
}

TEST(DesktopIdleTest, WaitsWhileAModalDialogIsOpen) {
  int runs = 0;
  bool work = false;
  // Still -1 afterwards means the inner timer never fired; 0 means it did and nothing had run.
  int runsWhileOpen = -1;
  const auto idle = MakeDesktopIdleDriver([&] { ++runs; work = false; return true; }, [&] { return work; });
  QDialog dialog;
  QTimer::singleShot(0, &dialog, [&] {
    work = true;  // a protocol ended while the dialog was open
    QTimer::singleShot(30, &dialog, [&] {
      runsWhileOpen = runs;
      dialog.accept();
    });
  });
  dialog.exec();
  EXPECT_EQ(runsWhileOpen, 0);
  EXPECT_TRUE(work);
  RunLoopBriefly();
  EXPECT_EQ(runs, 1) << "runs once the dialog has closed";
}

class DesktopIdleAppTest : public DesktopFixture {};

TEST_F(DesktopIdleAppTest, PendingNewDocumentWaitsForTheDialog) {
  Start();
  const std::unique_ptr<QtIdleDriver> idle = MakeDesktopIdleDriver(*m_app, *m_frame);
  m_frame->OnCommand(32771);
  Receive("05,SAMPLE\r\n");
  int linesWhileOpen = 0;
  QDialog dialog(m_frame.get());
  QTimer::singleShot(0, &dialog, [&] {
    Receive("EOP\r\n");
    QTimer::singleShot(30, &dialog, [&] {
      linesWhileOpen = m_app->GetDocument().GetLineCount();
      dialog.accept();
    });
  });
  dialog.exec();
  // Two received lines and the empty one behind them make 3; an emptied document counts 1.
  EXPECT_EQ(linesWhileOpen, 3);
  RunLoopBriefly();
  EXPECT_EQ(m_app->GetDocument().GetLineCount(), 1);
  EXPECT_EQ(m_frame->windowTitle(), "Quorvix Monitor - Online");
}

}  // namespace

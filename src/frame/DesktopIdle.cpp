/*
 * Builds the idle driver from two callbacks and a test for an open modal dialog; the application's
 * version also refreshes the command state after its idle step.
 */
#include "frame/DesktopIdle.h"

#include <QApplication>

#include "app/CQuorvixApp.h"
#include "frame/CMainFrame.h"
#include "driver/QtIdleDriver.h"

bool NoModalDialogOpen() { return QApplication::activeModalWidget() == nullptr; }

std::unique_ptr<QtIdleDriver> MakeDesktopIdleDriver(std::function<bool()> idle, std::function<bool()> hasWork) {
  return std::make_unique<QtIdleDriver>(std::move(idle), std::move(hasWork), &NoModalDialogOpen);
}

std::unique_ptr<QtIdleDriver> MakeDesktopIdleDriver(CQuorvixApp& app, CMainFrame& frame) {
  return MakeDesktopIdleDriver(
      [&app, &frame] {
        // Kept over the refresh, so the driver gets OnIdle's answer.
        const bool did = app.OnIdle();
        frame.UpdateCommandUi();
        return did;
      },
      [&app] { return app.HasIdleWork(); });
}

#pragma once

#include <functional>
#include <memory>

class CMainFrame;
class CQuorvixApp;
class QtIdleDriver;

// True while no modal dialog or message box is open. The idle step waits for that: a pending
// new document or recovery start runs once the dialog has closed.
[[nodiscard]] bool NoModalDialogOpen();

// The idle driver of the desktop program: runs `idle` when the event loop has nothing left to
// do, `hasWork` says there is something to do and no modal dialog is open.
[[nodiscard]] std::unique_ptr<QtIdleDriver> MakeDesktopIdleDriver(std::function<bool()> idle,
                                                                  std::function<bool()> hasWork);
// The same for the application: its idle step, then the commands' state brought up to date.
[[nodiscard]] std::unique_ptr<QtIdleDriver> MakeDesktopIdleDriver(CQuorvixApp& app, CMainFrame& frame);

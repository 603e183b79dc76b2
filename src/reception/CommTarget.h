#pragma once

// The receiver of the serial line's notifications (the monitor view in the desktop program,
// the receiver of the headless program).
class ICommTarget {
 public:
  virtual ~ICommTarget() = default;
  // Line feeds have arrived: drain the port.
  virtual void OnCommNotify() = 0;
  // The idle step has just made the new document that an end-of-protocol line asked for (and
  // reset the power-fail keys): a drain that stopped at that line goes on.
  virtual void OnNewDocumentReady() = 0;
  // The port is about to close (notifications are already off): hand on everything still
  // waiting, a last line without its line feed included.
  virtual void OnPortClosing() {}
  // The device went away while online: take over what it still holds, so that nothing is
  // lost while it is reopened.
  virtual void OnDeviceLost() {}
};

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
};

#pragma once

#include <string>

#include "events/ProgramEvents.h"

class IUserInterface;

// The window title, the three document panes and the fault of the user interface, as the
// program's events change them:
// - title "Quorvix Monitor - Offline" at the start and when offline, "... - Online" with the
//   new document the program goes online with (after it, so that the views have it first),
//   after a lost device is back and with each new document while filing goes on, and
//   "... - Device lost, reconnecting" while the device is away;
// - pane 1 the output file's name and pane 2 "P:nn" when a protocol starts, pane 3 "S:" and
//   the third field of each line (looked for in its first 12 characters, at most 5
//   characters shown); every new document but the first empties them;
// - the lasting faults (kFaultsChanged) shown, or cleared when none is left.
class UiObserver final : public IProgramObserver {
 public:
  static constexpr const char* kTitleOnline = "Quorvix Monitor - Online";
  static constexpr const char* kTitleOffline = "Quorvix Monitor - Offline";
  static constexpr const char* kTitleDeviceLost = "Quorvix Monitor - Device lost, reconnecting";

  explicit UiObserver(IUserInterface& ui) : m_ui(ui) {}
  void OnEvent(const ProgramEvent& event) override;

 private:
  IUserInterface& m_ui;
  std::string m_strShownPath;  // the file pane 1 names
};

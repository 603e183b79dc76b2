#pragma once

#include <string>

// What the core asks of the person in front of the program: message boxes, the window title,
// the three document panes of the status bar. The desktop program shows them; the headless
// program writes them to standard error and answers questions by itself.

// Every message box of the program carries this caption.
inline constexpr const char* kAppCaption = "Quorvix Windows Application";

enum class MsgButtons { kOk, kOkCancel, kRetryCancel, kYesNo };
enum class MsgIcon { kNone, kExclamation, kQuestion, kStop, kInformation };
enum class MsgAnswer { kOk, kCancel, kRetry, kYes, kNo };

class IUserInterface {
 public:
  virtual ~IUserInterface() = default;
  // Shows `text` with the caption kAppCaption and waits for the answer.
  virtual MsgAnswer MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon) = 0;
  // The same message with what the user needs to put it right (the path tried, the reason),
  // shown apart from the message's own text. Without details it is MessageBox().
  virtual MsgAnswer MessageBoxWithDetails(const std::string& text, const std::string& details,
                                          MsgButtons buttons, MsgIcon icon) {
    (void)details;
    return MessageBox(text, buttons, icon);
  }
  virtual void SetWindowTitle(const std::string& title) = 0;
  // nPane 1..3: the output file name, "P:nn", "S:xxx". Redraws the pane at once.
  virtual void SetStatusText(int nPane, const std::string& text) = 0;
  // A fault lasts (lines wait for a full disk, the fallback file is used, the profile or the
  // log cannot be written): `text` says what, where, the system's reason and how many lines
  // wait, several faults joined by " | ". bChanged: a fault began or ended; false when only
  // the figures changed. Shown until ClearFault().
  virtual void ShowFault(const std::string& text, bool bChanged) {
    (void)text;
    (void)bChanged;
  }
  // Every fault is over.
  virtual void ClearFault() {}
  // Something the user is told once, that does not last ("Output answered: ...").
  virtual void ShowNotice(const std::string& text) { (void)text; }
};

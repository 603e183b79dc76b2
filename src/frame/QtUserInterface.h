#pragma once

#include "platform/UserInterface.h"

class CMainFrame;
class QMessageBox;

// The desktop program's side of what the core asks of the user: real message boxes (caption
// kAppCaption, light grey, owned by the main window), the main window's title and the three
// document panes of its status bar. Title and panes set before the frame is attached are
// kept and handed over when it is.
class QtUserInterface : public IUserInterface {
 public:
  QtUserInterface() = default;
  ~QtUserInterface() override = default;
  QtUserInterface(const QtUserInterface&) = delete;
  QtUserInterface& operator=(const QtUserInterface&) = delete;

  void SetFrame(CMainFrame* pFrame);

  MsgAnswer MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
  // The details are the box's informative text, below the message.
  MsgAnswer MessageBoxWithDetails(const std::string& text, const std::string& details,
                                  MsgButtons buttons, MsgIcon icon) override;
  void SetWindowTitle(const std::string& title) override;
  void SetStatusText(int nPane, const std::string& text) override;
  // The warning of the main window's status bar.
  void ShowFault(const std::string& text, bool bChanged) override;
  void ClearFault() override;
  void ShowNotice(const std::string& text) override;

 protected:
  // Runs the prepared box and returns the QMessageBox::StandardButton chosen. Tests replace
  // it to look at the box and answer it.
  virtual int Exec(QMessageBox& box);

 private:
  CMainFrame* m_pFrame = nullptr;
  std::string m_strTitle;
  std::string m_strPanes[4];
  std::string m_strFault;
};

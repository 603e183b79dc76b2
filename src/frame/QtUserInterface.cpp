/*
 * Puts up the program's message boxes and passes title, status texts, warning and notices on to
 * the main window. The setters for title, panes and warning store the text first and forward it
 * only when a frame is attached, so SetFrame can replay the latest values. Both message calls end
 * in MessageBoxWithDetails, which prepares the box, lets the virtual Exec run it and turns the
 * button that comes back into a MsgAnswer. The frame is borrowed, so it must be detached with
 * SetFrame(nullptr) before it goes away.
 */
#include "frame/QtUserInterface.h"

#include <QMessageBox>

#include "dialogs/AppLook.h"
#include "dialogs/PlainText.h"
#include "frame/CMainFrame.h"

void QtUserInterface::SetFrame(CMainFrame* pFrame) {
  m_pFrame = pFrame;
  if (m_pFrame == nullptr) return;
  // An empty title is not handed over, so the frame keeps the one it has; panes and warning are
  // handed over even when empty.
  if (!m_strTitle.empty()) m_pFrame->SetTitle(m_strTitle);
  for (int pane = 1; pane <= 3; ++pane) m_pFrame->SetStatusText(pane, m_strPanes[pane]);
  m_pFrame->SetFault(m_strFault);
}

MsgAnswer QtUserInterface::MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon) {
  return MessageBoxWithDetails(text, std::string(), buttons, icon);
}

MsgAnswer QtUserInterface::MessageBoxWithDetails(const std::string& text, const std::string& details,
                                                 MsgButtons buttons, MsgIcon icon) {
  QMessageBox box(m_pFrame);
  box.setWindowFlags(DialogWindowFlags());
  box.setWindowTitle(QString::fromLatin1(kAppCaption));
  // The program's messages name files and devices: shown as their characters, never as HTML.
  box.setTextFormat(Qt::PlainText);
  box.setText(FromCoreText(text));
  // The informative text's format is Qt's to decide.
  if (!details.empty()) box.setInformativeText(ShownAsItIs(FromCoreText(details)));
  switch (icon) {
    case MsgIcon::kNone: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::kExclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::kQuestion: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::kStop: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::kInformation: box.setIcon(QMessageBox::Information); break;
  }
  // The first button is the default; Escape gives the second (or OK when alone).
  QMessageBox::StandardButton first = QMessageBox::Ok;
  QMessageBox::StandardButton second = QMessageBox::NoButton;
  switch (buttons) {
    case MsgButtons::kOk: break;
    case MsgButtons::kOkCancel: second = QMessageBox::Cancel; break;
    case MsgButtons::kRetryCancel: first = QMessageBox::Retry; second = QMessageBox::Cancel; break;
    case MsgButtons::kYesNo: first = QMessageBox::Yes; second = QMessageBox::No; break;
  }
  box.setStandardButtons(second == QMessageBox::NoButton ? QMessageBox::StandardButtons(first)
                                                         : QMessageBox::StandardButtons(first | second));
  box.setDefaultButton(first);
  // Set before Exec because an override may answer without showing the box, by reading
  // escapeButton(): for kYesNo that gives No, for kOk it gives Ok.
  box.setEscapeButton(second == QMessageBox::NoButton ? first : second);

  switch (Exec(box)) {
    case QMessageBox::Ok: return MsgAnswer::kOk;
    case QMessageBox::Retry: return MsgAnswer::kRetry;
    case QMessageBox::Yes: return MsgAnswer::kYes;
    case QMessageBox::No: return MsgAnswer::kNo;
    case QMessageBox::Cancel: return MsgAnswer::kCancel;
    default:
      // Closed some other way: the answer of Escape.
      switch (buttons) {
        case MsgButtons::kOk: return MsgAnswer::kOk;
        case MsgButtons::kOkCancel:
        case MsgButtons::kRetryCancel: return MsgAnswer::kCancel;
        case MsgButtons::kYesNo: return MsgAnswer::kNo;
      }
  }
  // Reached only when `buttons` holds none of the four enumerators.
  return MsgAnswer::kCancel;
}

int QtUserInterface::Exec(QMessageBox& box) {
  // Blocks in a nested event loop, so timers and device events still run, and the other methods
  // here can be called, while the box is open.
  box.exec();
  return static_cast<int>(box.standardButton(box.clickedButton()));
}

void QtUserInterface::SetWindowTitle(const std::string& title) {
  m_strTitle = title;
  if (m_pFrame != nullptr) m_pFrame->SetTitle(title);
}

void QtUserInterface::SetStatusText(int nPane, const std::string& text) {
  // Panes count from 1 and element 0 stays unused; 0 or 4 is ignored, which also keeps the index
  // inside the four-element array.
  if (nPane < 1 || nPane > 3) return;
  m_strPanes[nPane] = text;
  if (m_pFrame != nullptr) m_pFrame->SetStatusText(nPane, text);
}

// The flag is ignored: each call replaces the stored warning and forwards it, changed or not.
void QtUserInterface::ShowFault(const std::string& text, bool) {
  m_strFault = text;
  if (m_pFrame != nullptr) m_pFrame->SetFault(text);
}

// Not stored, unlike the warning: a notice that comes while no frame is attached is dropped.
void QtUserInterface::ShowNotice(const std::string& text) {
  if (m_pFrame != nullptr) m_pFrame->ShowNotice(text);
}

void QtUserInterface::ClearFault() {
  // Emptied here too, or a later SetFrame would bring the old warning back.
  m_strFault.clear();
  if (m_pFrame != nullptr) m_pFrame->SetFault(std::string());
}

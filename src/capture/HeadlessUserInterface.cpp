/*
 * Stands in for a person at the screen: it answers questions by fixed rules and turns titles,
 * panes and faults into output lines. It remembers what was last said and stays silent on repeats,
 * which matters because a port that cannot be opened raises the same question each second. That
 * wait runs a nested event loop, so other handlers may run before the answer is returned. A stop
 * request ends the wait and, as its flag is never cleared, turns later retry questions into
 * Cancel.
 */
#include "capture/HeadlessUserInterface.h"

#include <QTimer>

#include "eventlog/LogFormat.h"

namespace {
constexpr const char* kBadSettings = "COM port could not be initialized. Check the COM settings.";
constexpr int kRetryDelayMs = 1000;

Severity SeverityOf(MsgButtons buttons, MsgIcon icon) {
  // Tested before the icon, so a retry question is an error whatever icon comes with it.
  if (buttons == MsgButtons::kRetryCancel) return Severity::kError;  // the port cannot be opened
  switch (icon) {
    case MsgIcon::kStop:
      return Severity::kError;
    case MsgIcon::kExclamation:
      return Severity::kWarning;
    case MsgIcon::kNone:
    case MsgIcon::kQuestion:
    case MsgIcon::kInformation:
      break;
  }
  return Severity::kInfo;
}

// "P:05" -> "05"; "S:001" -> "001".
std::string PaneValue(const std::string& text) {
  // Text without a colon in second place, or with nothing after it, is returned unchanged.
  return text.size() > 2 && text[1] == ':' ? text.substr(2) : text;
}
}  // namespace

MsgAnswer HeadlessUserInterface::MessageBox(const std::string& text, MsgButtons buttons,
                                            MsgIcon icon) {
  return MessageBoxWithDetails(text, std::string(), buttons, icon);
}

MsgAnswer HeadlessUserInterface::MessageBoxWithDetails(const std::string& text,
                                                       const std::string& details,
                                                       MsgButtons buttons, MsgIcon icon) {
  // The whole text is compared, so the constant must match the caller's wording exactly.
  if (text == kBadSettings) m_bBadSettings = true;
  const Severity severity = SeverityOf(buttons, icon);
  const std::string shown = details.empty() ? std::string() : "\n" + details;
  switch (buttons) {
    case MsgButtons::kRetryCancel: {
      // Said once, then retried quietly every second; said again when the reason changes.
      if (!m_bRetryTold || details != m_strRetryDetails) {
        m_out.Message(severity, text + " (retrying every second)" + shown);
        m_bRetryTold = true;
        m_strRetryDetails = details;
        if (m_fnRetry) m_fnRetry(details);
      }
      // A stop that came before the loop existed had nothing to quit, so it is caught here without
      // the one-second wait.
      if (m_bStop) return MsgAnswer::kCancel;
      QEventLoop wait;
      // Lets RequestStop reach the local loop; it must be null again before the loop is destroyed.
      m_pWait = &wait;
      // The loop is also the timer's context, so a wait cut short leaves no timer firing at a dead
      // object.
      QTimer::singleShot(kRetryDelayMs, &wait, &QEventLoop::quit);
      wait.exec();
      m_pWait = nullptr;
      if (m_bStop) return MsgAnswer::kCancel;
      return MsgAnswer::kRetry;
    }
    case MsgButtons::kYesNo:
      // The answer given is added to the message, so the reader sees both question and reply.
      m_out.Message(severity, text + " Yes" + shown);
      return MsgAnswer::kYes;
    case MsgButtons::kOk:
    case MsgButtons::kOkCancel:
      break;
  }
  m_out.Message(severity, text + shown);
  return MsgAnswer::kOk;
}

void HeadlessUserInterface::SetWindowTitle(const std::string& title) {
  if (title == m_title) return;
  m_title = title;
  if (title.find("Online") != std::string::npos) {
    // Being online ends the episode, so the next failure is said again even for the same reason.
    m_bRetryTold = false;
    m_strRetryDetails.clear();
  }
  m_out.Message(Severity::kInfo, title);
}

void HeadlessUserInterface::SetStatusText(int nPane, const std::string& text) {
  // A pane not seen before starts empty, so setting it to empty text first counts as no change.
  std::string& pane = m_panes[nPane];
  if (pane == text) return;
  pane = text;
  if (text.empty()) return;
  if (nPane == 1) {
    // Pane 2 must be set before pane 1 for the protocol to be named: "P:05" gives "protocol 05:
    // filing into ...". A change of pane 2 alone says nothing.
    const std::string& protocol = m_panes[2];
    m_out.Status(protocol.empty() ? "filing into " + text
                                  : "protocol " + PaneValue(protocol) + ": filing into " + text);
  } else if (nPane == 3) {
    m_out.Detail("sample " + PaneValue(text));
  }
}

void HeadlessUserInterface::RequestStop() {
  m_bStop = true;
  if (m_pWait != nullptr) m_pWait->quit();
}

void HeadlessUserInterface::ShowFault(const std::string& text, bool bChanged) {
  const auto now = m_fnNow();
  // Unchanged faults are silent for 60 seconds after the last one said. Suppressed calls do not
  // move that time, so frequent calls cannot put the next line off.
  if (!bChanged && now - m_faultSaid < kFiguresEvery) return;
  m_faultSaid = now;
  m_out.Message(Severity::kWarning, "fault: " + text);
}

void HeadlessUserInterface::TellLossEnded(const std::string& path, std::uint64_t lines) {
  m_out.Message(Severity::kWarning, "Output lost in " + path + ": " + logformat::LinesText(lines));
}

void HeadlessUserInterface::ShowNotice(const std::string& text) {
  m_out.Message(Severity::kWarning, text);
}

void HeadlessUserInterface::ClearFault() {
  m_out.Message(Severity::kInfo, "fault over");
}

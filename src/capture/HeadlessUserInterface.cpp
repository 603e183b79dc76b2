#include "capture/HeadlessUserInterface.h"

#include <QTimer>

namespace {
constexpr const char* kBadSettings = "COM port could not be initialized. Check the COM settings.";
constexpr int kRetryDelayMs = 1000;
}  // namespace

MsgAnswer HeadlessUserInterface::MessageBox(const std::string& text, MsgButtons buttons,
                                            MsgIcon /*icon*/) {
  if (text == kBadSettings) m_bBadSettings = true;
  switch (buttons) {
    case MsgButtons::kRetryCancel: {
      // Said once, then retried quietly every second.
      if (!m_bRetryTold) {
        std::fprintf(m_out, "quorvix-capture: %s (retrying every second)\n", text.c_str());
        std::fflush(m_out);
        m_bRetryTold = true;
      }
      if (m_bStop) return MsgAnswer::kCancel;
      QEventLoop wait;
      m_pWait = &wait;
      QTimer::singleShot(kRetryDelayMs, &wait, &QEventLoop::quit);
      wait.exec();
      m_pWait = nullptr;
      if (m_bStop) return MsgAnswer::kCancel;
      return MsgAnswer::kRetry;
    }
    case MsgButtons::kYesNo:
      std::fprintf(m_out, "quorvix-capture: %s Yes\n", text.c_str());
      std::fflush(m_out);
      return MsgAnswer::kYes;
    case MsgButtons::kOk:
    case MsgButtons::kOkCancel:
      break;
  }
  std::fprintf(m_out, "quorvix-capture: %s\n", text.c_str());
  std::fflush(m_out);
  return MsgAnswer::kOk;
}

void HeadlessUserInterface::SetWindowTitle(const std::string& title) {
  if (title == m_title) return;
  m_title = title;
  if (title.find("Online") != std::string::npos) m_bRetryTold = false;
  std::fprintf(m_out, "quorvix-capture: %s\n", title.c_str());
  std::fflush(m_out);
}

void HeadlessUserInterface::SetStatusText(int nPane, const std::string& text) {
  std::string& pane = m_panes[nPane];
  if (pane == text) return;
  pane = text;
  if (text.empty()) return;
  std::fprintf(m_out, "quorvix-capture: [%d] %s\n", nPane, text.c_str());
  std::fflush(m_out);
}

void HeadlessUserInterface::RequestStop() {
  m_bStop = true;
  if (m_pWait != nullptr) m_pWait->quit();
}

#pragma once

#include <QEventLoop>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "capture/CaptureOutput.h"
#include "platform/UserInterface.h"

// The user interface of the headless program: messages, the title and the file and protocol
// as they change go to standard error through CaptureOutput; questions are answered by the
// program itself. The Retry/Cancel question of a port that cannot be opened is answered Retry
// after one second (the event loop runs meanwhile, so a stop request is handled) and Cancel
// once a stop was requested.
class HeadlessUserInterface final : public IUserInterface {
 public:
  explicit HeadlessUserInterface(CaptureOutput& out) : m_out(out) {}

  MsgAnswer MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
  // The details follow the message, each line prefixed alike.
  MsgAnswer MessageBoxWithDetails(const std::string& text, const std::string& details,
                                  MsgButtons buttons, MsgIcon icon) override;
  void SetWindowTitle(const std::string& title) override;
  // Pane 1 (the output file) is told in words with the protocol of pane 2, once per file;
  // pane 3 (a field of each line) only when verbose.
  void SetStatusText(int nPane, const std::string& text) override;
  // One line when a fault begins or ends ("fault: ..."), one when every fault is over; while
  // they last, the figures that changed (lines waiting, lost) at most once a minute.
  void ShowFault(const std::string& text, bool bChanged) override;
  void ClearFault() override;
  void ShowNotice(const std::string& text) override;
  // The loss of a file is over: its total, "Output lost in /data/05/05122400.TXT: 70,000 lines".
  void TellLossEnded(const std::string& path, std::uint64_t lines);
  static constexpr std::chrono::seconds kFiguresEvery{60};
  // The clock of the figures' minute (the steady clock unless a test sets one).
  void SetClock(std::function<std::chrono::steady_clock::time_point()> now) {
    m_fnNow = std::move(now);
  }

  // A stop was requested (SIGTERM, SIGINT): a waiting question returns at once.
  void RequestStop();
  [[nodiscard]] bool StopRequested() const { return m_bStop; }
  [[nodiscard]] bool IsWaiting() const { return m_pWait != nullptr; }
  // Told with the details of the port's message whenever its Retry wait is said (the first
  // time and when the reason changes).
  void SetRetryListener(std::function<void(const std::string& details)> listener) {
    m_fnRetry = std::move(listener);
  }
  // "Check the COM settings." was shown.
  [[nodiscard]] bool SawBadSettings() const { return m_bBadSettings; }

 private:
  CaptureOutput& m_out;
  std::string m_title;
  std::map<int, std::string> m_panes;
  QEventLoop* m_pWait = nullptr;
  bool m_bStop = false;
  bool m_bBadSettings = false;
  bool m_bRetryTold = false;
  std::string m_strRetryDetails;
  std::function<void(const std::string&)> m_fnRetry;
  std::function<std::chrono::steady_clock::time_point()> m_fnNow = [] {
    return std::chrono::steady_clock::now();
  };
  std::chrono::steady_clock::time_point m_faultSaid{};  // when the fault was last said
};

/*
 * Stands in for the user interface: each call leaves a record that a test can check afterwards,
 * and message boxes return at once instead of waiting for a user. Both message box calls end in
 * MessageBox, which logs the message and then takes the next scripted answer, or a fixed one per
 * button set once the script is empty. Panes and the fault are kept twice, as what is shown now
 * and as a history.
 */
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

// Records everything the core shows and answers message boxes from a script (default: the
// first button: OK, Retry or Yes).
class FakeUserInterface final : public IUserInterface {
 public:
  struct Message {
    std::string text;
    MsgButtons buttons;
    MsgIcon icon;
    std::string details;
  };

  MsgAnswer MessageBoxWithDetails(const std::string& text, const std::string& details,
                                  MsgButtons buttons, MsgIcon icon) override {
    const MsgAnswer answer = MessageBox(text, buttons, icon);
    // MessageBox has just added its entry with empty details, so back() is this message.
    messages.back().details = details;
    return answer;
  }

  MsgAnswer MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon) override {
    messages.push_back({text, buttons, icon, std::string()});
    if (!answers.empty()) {
      const MsgAnswer answer = answers.front();
      answers.pop_front();
      return answer;
    }
    switch (buttons) {
      case MsgButtons::kOk: return MsgAnswer::kOk;
      case MsgButtons::kOkCancel: return MsgAnswer::kOk;
      case MsgButtons::kRetryCancel: return MsgAnswer::kCancel;
      case MsgButtons::kYesNo: return MsgAnswer::kYes;
    }
    return MsgAnswer::kOk;
  }
  void SetWindowTitle(const std::string& text) override { titles.push_back(text); }
  void SetStatusText(int nPane, const std::string& text) override {
    panes[nPane] = text;
    // Keeps repeated writes of the same text, which panes cannot show.
    paneWrites.emplace_back(nPane, text);
  }

  void ShowFault(const std::string& text, bool bChanged) override {
    fault = text;
    // A fault shown again unchanged refreshes the current text without adding to the history.
    if (bChanged) faultChanges.push_back(text);
  }
  void ClearFault() override {
    fault.clear();
    faultChanges.emplace_back();
  }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }

  [[nodiscard]] std::string Title() const { return titles.empty() ? std::string() : titles.back(); }

  std::vector<Message> messages;
  std::deque<MsgAnswer> answers;  // scripted answers, used first
  std::vector<std::string> titles;
  std::map<int, std::string> panes;
  std::vector<std::pair<int, std::string>> paneWrites;
  std::string fault;                      // shown now ("" when none)
  std::vector<std::string> faultChanges;  // each fault that began or ended ("" all over)
  std::vector<std::string> notices;       // ShowNotice, in order
};

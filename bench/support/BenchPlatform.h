#pragma once

#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "platform/UserInterface.h"
#include "support/AppFixture.h"

// What a benchmark gives the application in place of a person. The rest (a temporary folder, a
// fixed clock) is the tests' application fixture.

// Answers every message box at once with the answer it was given and shows nothing.
class QuietUserInterface final : public IUserInterface {
 public:
  explicit QuietUserInterface(MsgAnswer answer) : m_answer(answer) {}
  MsgAnswer MessageBox(const std::string&, MsgButtons, MsgIcon) override { return m_answer; }
  void SetWindowTitle(const std::string&) override {}
  void SetStatusText(int, const std::string&) override {}

 private:
  MsgAnswer m_answer;
};

// The application over `parts`, showing nothing and answering through `ui` (the fixture's own
// fake user interface would keep every status text that a benchmark's rounds set).
inline std::unique_ptr<CQuorvixApp> MakeQuietApp(AppFixture& parts, QuietUserInterface& ui) {
  parts.userInterface = &ui;
  return parts.MakeApp();
}

#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Clock.h"
#include "platform/UserInterface.h"

// What a benchmark gives the application in place of a person and the time of day.

// Always 21 May 1996, 14:02:33, so that every round files under the same names.
class FixedClock final : public IClock {
 public:
  [[nodiscard]] LocalTime Now() const override { return LocalTime{1996, 5, 21, 14, 2, 33}; }
};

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

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Path() ends with '/'.
class BenchFolder {
 public:
  BenchFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvix-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    m_path = templ + "/";
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  [[nodiscard]] const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

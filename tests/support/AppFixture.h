#pragma once

#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "platform/PosixFileSystem.h"
#include "support/FakeClock.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeUserInterface.h"
#include "support/TestFiles.h"

class IFileSystem;
class ISerialDevice;
class IUserInterface;

// What an application is made of in a test or a benchmark: a fresh temporary folder with the
// profile and the home folder in it, the real file system, a fake clock (21 May 1996), a fake
// user interface and a fake serial device.
//
// MakeApp() is the one place where the tests and the benchmarks construct the application. A
// test that gives it a file system, user interface or serial device of its own points `files`,
// `userInterface` or `serialDevice` there first; the fakes stay in place for the others.
class AppFixture {
 public:
  // The profile and the home folder at these places in the temporary folder ("" is the folder
  // itself). The home folder is made; the profile is not written.
  explicit AppFixture(const std::string& profileName = "config/QUORVIX.INI",
                      const std::string& homeName = "home/");
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  [[nodiscard]] const std::string& ProfilePath() const { return m_profilePath; }
  // Ends with '/'.
  [[nodiscard]] const std::string& HomeDir() const { return m_homeDir; }
  // For a file system of the test's own, where the temporary folder means nothing: the profile
  // and the home folder by their full paths.
  void SetPaths(const std::string& profilePath, const std::string& homeDir);

  // A new application on what the fixture holds now. The caller keeps it and lets it go before
  // the fixture.
  [[nodiscard]] std::unique_ptr<CQuorvixApp> MakeApp();

  // Writes the profile (its folder made first) on the real file system.
  void WriteProfile(const std::string& text);
  [[nodiscard]] std::string ProfileText() const;

  TempDir dir;
  PosixFileSystem posix;
  FakeClock clock;
  FakeUserInterface ui;
  FakeSerialDevice serial;
  // What MakeApp() gives the application.
  IFileSystem* files = &posix;
  IUserInterface* userInterface = &ui;
  ISerialDevice* serialDevice = &serial;

 private:
  std::string m_profilePath;
  std::string m_homeDir;
};

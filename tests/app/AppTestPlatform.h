/*
 * Sets up the folders and fakes from which a test builds an application. A test writes the profile
 * first if it needs one, then calls MakeApp, and afterwards reads the fakes and files to see what
 * happened.
 */
#pragma once

#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "platform/PosixFileSystem.h"
#include "support/FakeClock.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeUserInterface.h"
#include "support/TestFiles.h"

// Everything an application object needs, on real files in a temporary folder: the home
// folder is <tmp>/home/, the profile <tmp>/config/QUORVIX.INI.
struct AppTestPlatform {
  // Declared first: the constructor makes the home folder inside it, and it is destroyed after the
  // other members.
  TempDir dir;
  PosixFileSystem posix;
  IFileSystem* files = &posix;
  FakeClock clock;
  FakeUserInterface ui;
  FakeSerialDevice serial;

  AppTestPlatform() { (void)posix.MakeDirectory(HomeDir()); }

  [[nodiscard]] std::string HomeDir() const { return dir / "home/"; }
  [[nodiscard]] std::string ProfilePath() const { return dir / "config/QUORVIX.INI"; }

  [[nodiscard]] AppPlatform Platform() {
    // Holds pointers to this object's members, so this object must outlive the applications made
    // from it.
    AppPlatform p;
    p.files = files;
    p.clock = &clock;
    p.ui = &ui;
    p.serial = &serial;
    p.profilePath = ProfilePath();
    p.homeDir = HomeDir();
    return p;
  }
  [[nodiscard]] std::unique_ptr<CQuorvixApp> MakeApp() {
    return std::make_unique<CQuorvixApp>(Platform());
  }
  void WriteProfile(const std::string& text) {
    (void)posix.MakeDirectory(dir / "config");
    WriteFileBytes(ProfilePath(), text);
  }
  [[nodiscard]] std::string ProfileText() const { return ReadFileBytes(ProfilePath()); }
};

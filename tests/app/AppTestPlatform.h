#pragma once

#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "platform/PosixFileSystem.h"
#include "platform/SerialDevice.h"
#include "support/FakeClock.h"
#include "support/FakeUserInterface.h"
#include "support/TestFiles.h"

// A serial line that is never there: opening fails, closing succeeds. Enough for the
// application's steps that may go online or close the port.
class AbsentSerialDevice final : public ISerialDevice {
 public:
  bool Open(const std::string&) override { return false; }
  ConfigureResult Configure(const std::string&) override { return ConfigureResult::kRefused; }
  void EnableNotification(std::function<void()>) override {}
  void DisableNotification() override {}
  // Without override, so that it fits the interface with or without a lost-device handler.
  void SetLostHandler(std::function<void()>) {}
  int Read(char*, int) override { return 0; }
  std::uint16_t GetCommError() override { return 0; }
  bool Close() override { return true; }
  bool IsOpen() const override { return false; }
};

// Everything an application object needs, on real files in a temporary folder: the home
// folder is <tmp>/home/, the profile <tmp>/config/QUORVIX.INI.
struct AppTestPlatform {
  TempDir dir;
  PosixFileSystem posix;
  IFileSystem* files = &posix;
  FakeClock clock;
  FakeUserInterface ui;
  AbsentSerialDevice serial;

  AppTestPlatform() { (void)posix.MakeDirectory(HomeDir()); }

  [[nodiscard]] std::string HomeDir() const { return dir / "home/"; }
  [[nodiscard]] std::string ProfilePath() const { return dir / "config/QUORVIX.INI"; }

  [[nodiscard]] AppPlatform Platform() {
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

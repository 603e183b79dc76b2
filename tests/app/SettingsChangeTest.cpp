// Settings change in one place, CQuorvixApp::ChangeSettings, which tells each change and sets
// what follows from it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/AppFixture.h"
#include "eventlog/LogEvent.h"

namespace {

struct Told {
  std::string section, key, oldValue, newValue;
  bool operator==(const Told&) const = default;
};

// GoogleTest prints the expected and actual lists with this operator, so a failure reads as a list
// of changes.
std::ostream& operator<<(std::ostream& out, const Told& t) {
  return out << "[" << t.section << "] " << t.key << ": " << t.oldValue << " -> " << t.newValue;
}

// The data directory as each call of the file system was told it.
class DataDirectoryWatch final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  // Notes the directory first and then passes it on, so the wrapped file system still behaves as
  // it would without the watch.
  void SetDataDirectory(const std::string& dataDir) override {
    told.push_back(dataDir);
    FileSystemWrapper::SetDataDirectory(dataDir);
  }
  std::vector<std::string> told;
};

class SettingsChangeTest : public ::testing::Test, private IProgramObserver {
 protected:
  // The watch must be in p.files before the app is made. Subscribing comes after InitInstance, so
  // changes told during startup do not appear in told.
  SettingsChangeTest() : watch(p.posix) {
    p.files = &watch;
    app = p.MakeApp();
    app->InitInstance("");
    app->Events().Subscribe(this);
  }
  // The destructor's body runs before the members are destroyed, so the app is still there to
  // unsubscribe from.
  ~SettingsChangeTest() override { app->Events().Unsubscribe(this); }

  AppFixture p;
  DataDirectoryWatch watch;
  std::unique_ptr<CQuorvixApp> app;
  std::vector<Told> told;
  [[nodiscard]] std::string ProfileOnDisk() const {
    return FileExists(p.ProfilePath()) ? ReadFileBytes(p.ProfilePath()) : std::string();
  }

 private:
  void OnEvent(const ProgramEvent& e) override {
    // Other kinds of event arrive here too and are left out, so the lists hold setting changes
    // alone.
    if (e.kind != EventKind::kSettingChanged) return;
    told.push_back({std::string(e.section), std::string(e.key), std::string(e.oldValue),
                    std::string(e.newValue)});
  }
};

TEST_F(SettingsChangeTest, EachSettingThatChangesIsToldWithItsProfileTextAndNoOther) {
  AppSettings next = app->Settings();
  next.m_strDataDir = p.dir / "data/";
  next.m_nBaud = 0;
  next.m_nOutFormat[4] = 3;
  next.m_szHeader[1] = "Name\tValue";  // a tab is '@' in the profile
  next.m_bLogConvert = 0;
  next.m_nLimitNumber = 100;  // as it was
  app->ChangeSettings(next);
  // Changes are told in the profile's order and with the profile's spelling: index 4 is told as
  // Out5 and the tab as '@'. LimitNumber was assigned its old value, 100, and is therefore
  // missing.
  EXPECT_EQ(told, (std::vector<Told>{{"Data", "Dir", p.HomeDir(), p.dir / "data/"},
                                     {"COMSettings", "Baud", "2", "0"},
                                     {"OutputSettings", "Out5", "0", "3"},
                                     {"Headers", "Head1", "", "Name@Value"},
                                     {"LogOptions", "Convert", "1", "0"}}));
  told.clear();
  app->ChangeSettings(next);
  EXPECT_TRUE(told.empty()) << "nothing changed";
  EXPECT_FALSE(FileExists(p.ProfilePath())) << "the profile is written by WriteProfile only";
}

TEST_F(SettingsChangeTest, WhatFollowsFromTheSettingsFollowsTheChange) {
  const std::string data = p.dir / "data/";
  ASSERT_TRUE(p.posix.MakeDirectory(data));
  AppSettings next = app->Settings();
  next.m_strDataDir = data;
  next.m_nPort = 1;
  next.m_nParity = 0;
  next.m_bLogOnline = 0;
  app->ChangeSettings(next);
  EXPECT_EQ(watch.told.back(), data) << "the file system guards the new data directory";
  EXPECT_EQ(app->LogFilePath(), data + "QUORVIX.LOG");
  // The mode combines changed and default values: port 1 gives COM2 and parity 0 gives n, while
  // 9600, 7 and 1 come from the defaults.
  EXPECT_EQ(app->m_szComMode, "COM2:9600,n,7,1");
  app->Log().CreateLogIfMissing();
  app->Log().WriteLogEntry(logOnline, nullptr);
  app->Log().WriteLogEntry(logConvertError, "05/A.TXT");
  // One entry takes 80 bytes; had the Online entry been logged too, the size would be 162 instead
  // of 82.
  EXPECT_EQ(ReadFileBytes(data + "QUORVIX.LOG").size(), 2u + 80u) << "Online is no longer logged";
}

// A listener that records a change (the audit journal) has it before the profile holds it.
TEST_F(SettingsChangeTest, AProfileStringIsToldBeforeTheProfileHoldsIt) {
  std::string profileWhenTold = "not told";
  // Reads the file from inside the callback, which is the one moment that shows whether telling
  // precedes writing.
  EventListener listener(app->Events(), [&](const ProgramEvent& e) {
    if (e.kind == EventKind::kSettingChanged) profileWhenTold = ProfileOnDisk();
  });
  EXPECT_TRUE(app->ChangeProfileString("Devices", "COM2", "/dev/ttyACM0", "/dev/ttyS1"));
  EXPECT_EQ(profileWhenTold.find("/dev/ttyACM0"), std::string::npos) << profileWhenTold;
  EXPECT_NE(ProfileOnDisk().find("COM2=/dev/ttyACM0"), std::string::npos) << ProfileOnDisk();
}

TEST_F(SettingsChangeTest, AProfileStringOfItsOwnIsToldWhenItChanged) {
  EXPECT_TRUE(app->ChangeProfileString("Devices", "COM1", "/dev/ttyUSB0", "/dev/ttyS0"));
  // The same call again succeeds but tells nothing, because the profile now holds the value. The
  // last argument served as the old value in the first call, when the profile had no such key.
  EXPECT_TRUE(app->ChangeProfileString("Devices", "COM1", "/dev/ttyUSB0", "/dev/ttyS0"));
  EXPECT_EQ(told, (std::vector<Told>{{"Devices", "COM1", "/dev/ttyS0", "/dev/ttyUSB0"}}));
  EXPECT_EQ(app->DevicePath(), "/dev/ttyUSB0");
}

}  // namespace

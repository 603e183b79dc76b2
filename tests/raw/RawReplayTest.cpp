#include "raw/RawReplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ArchiveHarness.h"
#include "support/FakeUserInterface.h"

namespace {

namespace fs = std::filesystem;

const std::string kFormats = "[Headers]\nHead0=Sample@Counts\nHead2=MC\n[OutputSettings]\nOut3=1\nOut12=2\nTerm1=1\n";

// A run with every format, errors with reads and on their own, a device lost in mid-line and
// back, a protocol ended by the next one's number, and offline at the end.
void LiveRun(ArchiveHarness& h) {
  h.app->OnOnline();
  h.Receive("05,1,001,1,1523.40,2.56\r\n05,1,0");
  h.Receive("02,2,9", CE_RXPARITY);
  h.Receive("9,2.10\r\n05,EOP\r\n03,1,001,1,100,2\r\n");
  h.serial.looseErrors.push_back(CE_OVERRUN);
  h.Receive("03,,2\r\n");
  h.Receive("03,EOP\r\n12,1,12,3,100,0\r\n12,1,1");
  h.serial.Deliver("2,3,100,0");
  h.Tick(1000);
  h.serial.Vanish();
  h.Tick(1000);
  (void)h.app->TryReopenDevice();
  h.Receive("12,1,12,3,200,0\r\n12,EOP\r\n");
  h.Tick(61000);
  h.Receive("07,1,001,1,100,2\r\n07,1,002,1,1");
  (void)h.app->GoOffline();
}

// The archive filed again by an application on the replay's device and clock, into `dataDir`
// with the profile `profileText` (its Dir set to dataDir).
void Replay(const std::vector<raw::RawRecord>& records, const std::string& folder, const std::string& profileText) {
  fs::create_directories(folder + "/data");
  WriteFileBytes(folder + "/QUORVIX.INI", "[Data]\nDir=" + folder + "/data/\n" + profileText);
  PosixFileSystem files;
  FakeUserInterface ui;
  ReplayClock clock;
  ReplaySerialDevice device(records, clock);
  CQuorvixApp app(AppPlatform{&files, &clock, &ui, &device, folder + "/QUORVIX.INI", folder + "/"});
  CCommReceiver receiver(app);
  app.SetCommTarget(&receiver);
  clock.Set(records.front().ms);
  app.InitInstance("");
  RawReplay replay(app, device, clock);
  std::vector<std::uint64_t> told;
  replay.Play(records, [&](std::int64_t, std::uint64_t protocols) { told.push_back(protocols); });
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), 3u) << "protocols finished";
}

class RawReplayTest : public ::testing::Test {
 protected:
  RawReplayTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~RawReplayTest() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

// With the live run's settings the replay files the same files under the same names, and the
// event log holds the same entries with the same times.
TEST_F(RawReplayTest, WithTheLiveSettingsTheFilesNamesAndLogAreTheLiveRunsByteForByte) {
  ArchiveHarness h(kFormats);
  LiveRun(h);
  const raw::RawContent content = h.Archive();
  ASSERT_EQ(content.nTornBytes, 0u);
  const auto live = ArchiveHarness::TreeOf(h.DataDir());
  ASSERT_GE(live.size(), 5u);  // four protocols and the log

  const std::string again = h.dir / "again";
  Replay(content.records, again, kFormats);
  const auto replayed = ArchiveHarness::TreeOf(again + "/data/");
  ASSERT_EQ(replayed.size(), live.size());
  for (const auto& [name, bytes] : live) {
    ASSERT_EQ(replayed.count(name), 1u) << name;
    EXPECT_TRUE(BytesEqual(bytes, replayed.at(name))) << name;
  }
}

// With other formats the same protocols are filed in those.
TEST_F(RawReplayTest, WithOtherFormatsTheProtocolsAreFiledInThose) {
  ArchiveHarness h(kFormats);
  LiveRun(h);
  const std::string other = h.dir / "other";
  Replay(h.Archive().records, other, "[OutputSettings]\nOut5=1\nOut3=0\nOut12=0\n");
  std::map<std::string, std::string> byFolder;
  for (const auto& [name, bytes] : ArchiveHarness::TreeOf(other + "/data/")) {
    if (name.size() > 3 && name[2] == '/') byFolder[name.substr(0, 2)] += bytes;
  }
  EXPECT_TRUE(BytesEqual("05\t1\t001\t1\t1523.40\t2.56\r05\t1\t002\t2\t99\t2.10\r<CE-4>05\tEOP\r", byFolder["05"]));
  EXPECT_TRUE(BytesEqual("03,1,001,1,100,2\r\n03,,2\r\n03,EOP\r\n", byFolder["03"]));
  EXPECT_TRUE(BytesEqual("12,1,12,3,100,0\r\n12,1,12,3,100,0\r\n12,1,12,3,200,0\r\n12,EOP\r\n", byFolder["12"]));
}

}  // namespace

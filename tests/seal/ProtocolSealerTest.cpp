// The seals the program writes as it files protocols: when each is written (the protocol's end,
// its document replaced, none of its lines waiting for the disk), and what a power cut leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "app/IniStore.h"
#include "audit/Sha256.h"
#include "reception/CCommReceiver.h"
#include "seal/ProtocolSealer.h"
#include "seal/Seal.h"
#include "support/AppFixture.h"
#include "support/PowerCutFileSystem.h"
#include "support/PowerCutRun.h"
#include "support/ReceptionHarness.h"

namespace {

const std::string kChecksums = "[Output]\nChecksums=1\n";

// The application of the reception tests with the sealer subscribed, as the runtime does.
class Sealing : public ReceptionHarness {
 public:
  explicit Sealing(const std::string& extra = kChecksums) : ReceptionHarness(extra) {
    app->Events().Subscribe(&sealer);
    app->OnOnline();
  }
  ~Sealing() { app->Events().Unsubscribe(&sealer); }
  // The files of a protocol folder by name, seals included.
  [[nodiscard]] std::vector<std::string> Folder(const std::string& name) const {
    return NamesIn(DataDir() + name);
  }
  [[nodiscard]] std::string FiledPath(const std::string& folder) const {
    for (const std::string& name : Folder(folder)) {
      if (!seal::IsSealName(name)) return DataDir() + folder + "/" + name;
    }
    return {};
  }
  // The seal as sha256sum would write it for the file as it is now.
  [[nodiscard]] static std::string ExpectedSeal(const std::string& path) {
    return audit::Sha256Hex(ReadFileBytes(path)) + "  " + std::string(FileNameOf(path)) + "\n";
  }

  ProtocolSealer sealer{*files, [this] { return app->Checksums(); },
                        [this] { return app->PowerFailFile(); }};
};

TEST(ProtocolSealer, EachProtocolIsSealedOnceItsDocumentIsReplaced) {
  Sealing h;
  h.Receive("05,1,001,1,100.00\r\n");
  EXPECT_EQ(h.Folder("05").size(), 1u) << "no seal while the protocol runs";
  h.Receive("05,1,002,2,200.00\r\n05,EOP\r\n03,1,003,1,100.00\r\n03,EOP\r\n");
  for (const char* folder : {"05", "03"}) {
    const std::string filed = h.FiledPath(folder);
    ASSERT_EQ(h.Folder(folder).size(), 2u) << folder;
    EXPECT_EQ(ReadFileBytes(filed + ".sha256"), Sealing::ExpectedSeal(filed)) << folder;
  }
  EXPECT_EQ(h.sealer.Due(), 0u);
}

// An end line in two reads: its rest is filed after the protocol ended, and is in the seal.
TEST(ProtocolSealer, TheRestOfAnEndLineInASecondReadIsInTheSeal) {
  Sealing h;
  h.Receive("05,1,001,1,100.00\r\n05,EO");
  h.Receive("P\r\n");
  const std::string filed = h.FiledPath("05");
  ASSERT_TRUE(FileExists(filed + ".sha256"));
  EXPECT_EQ(ReadFileBytes(filed + ".sha256"), Sealing::ExpectedSeal(filed));
  const std::string content = ReadFileBytes(filed);
  EXPECT_EQ(content.substr(content.size() - 8), "05,EOP\r\n");
}

TEST(ProtocolSealer, WithTheSettingOffNothingNewIsWritten) {
  for (const std::string extra : {"", "[Output]\nChecksums=0\n"}) {
    Sealing h(extra);
    h.Receive("05,1,001,1,100.00\r\n05,EOP\r\n12,1,12,3,100,0\r\n12,EOP\r\n");
    EXPECT_EQ(h.Folder("05").size(), 1u) << extra;
    EXPECT_EQ(h.Folder("12").size(), 1u) << extra;
    EXPECT_FALSE(h.app->Checksums());
  }
}

// Writes to one file fail as on a full disk (ENOSPC); everything else, its seal included, is
// written.
class FullForOneFile final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    auto file = FileSystemWrapper::Open(path, mode);
    if (!file || path != fullPath) return file;
    return std::make_unique<Full>(std::move(file));
  }
  std::string fullPath;

 private:
  class Full final : public FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    bool Write(const void*, std::size_t) override { return false; }
    bool Sync() override { return false; }
    int LastError() const override { return ENOSPC; }
  };
};

// The protocol's file is full at its end: its lines wait, and the seal with them, although the
// seal itself could be written; it is written once the lines are on the disk, and holds them.
TEST(ProtocolSealer, AProtocolWhoseLinesWaitForTheDiskIsSealedWhenTheyAreWritten) {
  AppFixture fixture("QUORVIX.INI", "home/");
  const std::string data = fixture.dir / "data/";
  ASSERT_TRUE(fixture.posix.MakeDirectory(data));
  fixture.WriteProfile("[Data]\nDir=" + data + "\n[Devices]\nCOM1=/dev/fake-counter\n" + kChecksums);
  FullForOneFile disk(fixture.posix);
  fixture.files = &disk;
  auto app = fixture.MakeApp();
  CCommReceiver receiver(*app);
  app->SetCommTarget(&receiver);
  ProtocolSealer sealer(disk, [&] { return app->Checksums(); }, [&] { return app->PowerFailFile(); });
  app->Events().Subscribe(&sealer);
  app->InitInstance("");
  app->OnOnline();
  const auto receive = [&](const std::string& bytes) {
    fixture.serial.Deliver(bytes);
    fixture.serial.Notify();
    for (int i = 0; i < 100 && app->HasIdleWork(); ++i) app->OnIdle();
  };

  receive("05,1,001,1,100.00\r\n");
  const std::string filed = app->GetDocument().m_szPath;
  disk.fullPath = filed;
  receive("05,1,002,2,200.00\r\n05,EOP\r\n03,1,003,1,100.00\r\n");
  EXPECT_FALSE(FileExists(filed + ".sha256")) << "its lines wait";
  app->RetryBacklog();
  EXPECT_FALSE(FileExists(filed + ".sha256")) << "the file is still full";
  EXPECT_EQ(sealer.Due(), 1u);

  disk.fullPath.clear();
  app->RetryBacklog();
  ASSERT_NE(ReadFileBytes(filed).find("05,EOP"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(filed + ".sha256"), Sealing::ExpectedSeal(filed));
  EXPECT_EQ(sealer.Due(), 0u);
  app->Events().Unsubscribe(&sealer);
}

// A protocol waits for a read-only disk under a name that another program on the same data
// folder makes meanwhile: its lines go to the next name, and so does its seal; the other
// program's file gets none.
TEST(ProtocolSealer, AProtocolMovedToTheNextNameIsSealedThereAndTheOtherProgramsFileNot) {
  Sealing h;
  h.Files().failOpensWith = EROFS;
  h.Receive("05,1,001,1,100.00\r\n05,EOP\r\n");
  h.app->OnIdle();
  const std::string others = h.DataDir() + "05/05052100.TXT";
  std::filesystem::create_directories(h.DataDir() + "05");
  WriteFileBytes(others, "05,9,999\r\n05,EOP\r\n");
  h.Files().failOpensWith = 0;
  h.app->RetryBacklog();
  const std::string ours = h.DataDir() + "05/05052101.TXT";
  ASSERT_TRUE(BytesEqual("05,1,001,1,100.00\r\n05,EOP\r\n", ReadFileBytes(ours)));
  EXPECT_EQ(ReadFileBytes(ours + ".sha256"), Sealing::ExpectedSeal(ours));
  EXPECT_FALSE(FileExists(others + ".sha256"));
  EXPECT_TRUE(BytesEqual("05,9,999\r\n05,EOP\r\n", ReadFileBytes(others)));
  EXPECT_EQ(h.sealer.Due(), 0u);
}

// A seal that cannot be written (the disk full for it alone) is written at the next chance.
TEST(ProtocolSealer, ASealThatFailedIsWrittenLater) {
  Sealing h;
  h.Files().failPathsContaining = ".sha256";
  h.Files().error = ENOSPC;
  h.Receive("05,1,001,1,100.00\r\n05,EOP\r\n");
  const std::string filed = h.FiledPath("05");
  EXPECT_FALSE(FileExists(filed + ".sha256"));
  EXPECT_EQ(h.sealer.Due(), 1u);
  h.Files().failPathsContaining.clear();
  h.Receive("03,1,003,1,100.00\r\n03,EOP\r\n");
  EXPECT_EQ(ReadFileBytes(filed + ".sha256"), Sealing::ExpectedSeal(filed));
  EXPECT_EQ(h.sealer.Due(), 0u);
}

// ---- Power cuts ----

const std::string kData = "/lab/data/";
const std::string kProfile = "/lab/config/QUORVIX.INI";

class SealedRun : public PowerCutRun {
 public:
  explicit SealedRun(PowerCutFileSystem& disk) : PowerCutRun(disk, kProfile) {
    Start([&] {
      sealer = std::make_unique<ProtocolSealer>(disk, [this] { return app->Checksums(); },
                                                [this] { return app->PowerFailFile(); });
      app->Events().Subscribe(sealer.get());
    });
  }
  ~SealedRun() { app->Events().Unsubscribe(sealer.get()); }

  std::unique_ptr<ProtocolSealer> sealer;
};

class SealPowerCutTest : public ::testing::Test {
 protected:
  void Prepare() {
    disk.Reset();
    for (const char* dir : {"/lab", "/lab/data", "/lab/home", "/lab/config"}) disk.PutDirectory(dir);
    disk.PutFile(kProfile, "[Data]\nDir=" + kData + "\n[Devices]\nCOM1=/dev/fake-counter\n" + kChecksums);
  }
  // The file a recovery would continue, "" none.
  std::string Recovering() {
    IniStore ini(disk, kProfile);
    return ini.GetInt("PowRec", "Recover", 0) == 1 ? ini.GetString("PowRec", "LastFile", "") : "";
  }
  // Every seal on the disk holds its file's bytes, except that of the file a recovery
  // continues (`except`); returns the sealed files.
  std::vector<std::string> CheckSeals(const std::string& except, const std::string& when) {
    std::vector<std::string> sealed;
    const std::map<std::string, std::string> all = disk.Files();
    for (const auto& [path, content] : all) {
      if (!seal::IsSealName(path)) continue;
      const std::string file = path.substr(0, path.size() - seal::kSealExtension.size());
      const auto it = all.find(file);
      EXPECT_NE(it, all.end()) << when << ": a seal without its file: " << path;
      if (it == all.end()) continue;
      sealed.push_back(file);
      if (file == except) continue;
      EXPECT_EQ(content, audit::Sha256Hex(it->second) + "  " + std::string(FileNameOf(file)) + "\n")
          << when << ": " << path;
    }
    return sealed;
  }
  PowerCutFileSystem disk;
};

const std::vector<std::string> kReads = {"05,1,1,100,2\r\n05,2,1,100,2\r\n", "05,3,1,100,2\r\n",
                                         "05,EOP,4\r\n03,5,1,100,2\r\n", "03,EOP,6\r\n",
                                         "07,7,1,100,2\r\n",  "07,EOP,8\r\n"};

// The power goes at every change of the disk; the program starts again over what was left and
// the counter prints the rest. Whatever the cut: a seal on the disk holds its file's bytes
// (unless the file is the one a recovery continues), no protocol is sealed before its end, and
// at the end every protocol is sealed as its file is.
TEST_F(SealPowerCutTest, ASealAlwaysHoldsItsFileAndAResumedProtocolIsSealedOnlyAtItsEnd) {
  int changes = 0;
  {
    Prepare();
    disk.CutAt(0);
    SealedRun run(disk);
    for (const std::string& bytes : kReads) run.Receive(bytes);
    changes = disk.Changes();
    EXPECT_EQ(CheckSeals("", "uncut").size(), 3u);
  }
  ASSERT_GT(changes, 10);

  int resumed = 0;
  for (int cut = 1; cut <= changes; ++cut) {
    const std::string when = "cut at change " + std::to_string(cut);
    Prepare();
    disk.CutAt(cut);
    std::size_t next = 0;
    {
      SealedRun run(disk);
      for (; next < kReads.size() && !disk.IsCut(); ++next) run.Receive(kReads[next]);
    }
    disk.Restore();
    const std::string continued = Recovering();
    CheckSeals(continued, when + ", after the cut");
    // A restart with nothing more to read ends nothing: the file stays unsealed. (One whose
    // first line ends the protocol files nothing of it, and that end seals the file.)
    const bool nothingMore = next == kReads.size();
    {
      SealedRun run(disk);
      if (!continued.empty()) ++resumed;
      for (; next < kReads.size(); ++next) {
        std::string before;
        (void)disk.ReadLive(continued, before);
        run.Receive(kReads[next]);
        // Once the recovery has filed into it, and until its end line has come, the resumed
        // protocol has no seal (one it had from before the cut is gone).
        std::string after;
        const bool grew = !continued.empty() && disk.ReadLive(continued, after) && after != before;
        if (grew && kReads[next].find("EOP") == std::string::npos) {
          EXPECT_FALSE(disk.Exists(seal::SealPathOf(continued))) << when << ", read " << next;
        }
      }
      (void)run.app->GoOffline();
    }
    const std::vector<std::string> sealed = CheckSeals("", when + ", at the end");
    if (!continued.empty() && !nothingMore) {
      EXPECT_NE(std::find(sealed.begin(), sealed.end(), continued), sealed.end())
          << when << ": the resumed protocol is sealed at its end";
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(resumed, 0) << "some cut must leave a protocol to resume";
}

}  // namespace

#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "platform/SerialDevice.h"
#include "raw/RawArchive.h"
#include "raw/RawFormat.h"
#include "raw/RecordingSerialDevice.h"
#include "reception/CCommReceiver.h"
#include "support/AppFixture.h"
#include "support/FakeAuditClock.h"
#include "support/FaultyFileSystem.h"
#include "support/ReceptionHarness.h"
#include "support/TestFiles.h"

// The application reading the fake device through the recording one, its archive stamped by a
// fake UTC clock that the local clock follows (in UTC), its files on a file system that can
// fail calls and traces the opens.
class ArchiveHarness : public AppFixture {
 public:
  explicit ArchiveHarness(const std::string& profileExtra = "", bool init = true) : AppFixture("config/QUORVIX.INI", "home/") {
    WriteProfile("[Data]\nDir=" + DataDir() + "\n[Devices]\nCOM1=/dev/fake-counter\n" + profileExtra);
    std::filesystem::create_directories(DataDir());
    files = &m_trace;
    serialDevice = &m_recording;
    app = MakeApp();
    archive = std::make_unique<RawArchive>(*app, utc);
    m_recording.SetArchive(archive.get());
    receiver = std::make_unique<CCommReceiver>(*app);
    app->SetCommTarget(receiver.get());
    Tick(0);
    if (init) app->InitInstance("");
  }
  ~ArchiveHarness() { m_recording.SetArchive(nullptr); }

  [[nodiscard]] std::string DataDir() const { return dir / "data/"; }
  [[nodiscard]] std::string RawDir() const { return DataDir() + "RAW/"; }
  [[nodiscard]] std::string ArchivePath() const { return RawDir() + raw::DayName(utc.ms) + ".QRW"; }
  [[nodiscard]] raw::RawContent Archive() const { return raw::Decode(ReadFileBytes(ArchivePath())); }

  // Both clocks go on by `ms`.
  void Tick(std::int64_t ms) {
    utc.ms += ms;
    const std::time_t seconds = static_cast<std::time_t>(utc.ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    clock.Set(LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
  }
  void Idle() {
    for (int i = 0; i < 100 && app->HasIdleWork(); ++i) app->OnIdle();
  }
  void Receive(const std::string& data, std::uint16_t error = 0) {
    Tick(250);
    serial.Deliver(data, error);
    serial.Notify();
    Idle();
  }

  // The records as words: "read 05,EOP\r\n", "read! 9" (an error came with it), "error 4",
  // "opened /dev/fake-counter", "closed", "lost".
  [[nodiscard]] static std::vector<std::string> Words(const raw::RawContent& content) {
    std::vector<std::string> words;
    for (const raw::RawRecord& r : content.records) {
      switch (r.kind) {
        case raw::RawKind::kRead:
          words.push_back(((r.flags & raw::kFlagErrorWithRead) != 0 ? "read! " : "read ") + r.bytes);
          break;
        case raw::RawKind::kError: words.push_back("error " + std::to_string(r.ErrorWord())); break;
        case raw::RawKind::kOpened: words.push_back("opened " + r.bytes); break;
        case raw::RawKind::kClosed: words.push_back("closed"); break;
        case raw::RawKind::kLost: words.push_back("lost"); break;
      }
    }
    return words;
  }

  // The files below a data directory by their paths in it, RAW/ left out.
  [[nodiscard]] static std::map<std::string, std::string> TreeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string rel = std::filesystem::relative(entry.path(), root).string();
      if (rel.rfind("RAW", 0) == 0 || !entry.is_regular_file()) continue;
      tree[rel] = ReadFileBytes(entry.path().string());
    }
    return tree;
  }

  FakeAuditClock utc;
  FaultyFileSystem faulty{posix};
  std::unique_ptr<CQuorvixApp> app;
  std::unique_ptr<RawArchive> archive;
  std::unique_ptr<CCommReceiver> receiver;

 private:
  TracingFileSystem m_trace{faulty};
  RecordingSerialDevice m_recording{serial};

 public:
  std::vector<std::string>& Trace() { return m_trace.trace; }
};

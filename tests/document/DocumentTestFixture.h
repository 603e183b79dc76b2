#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CQuorvixApp.h"
#include "document/CQuorvixDoc.h"
#include "eventlog/LogFormat.h"
#include "support/AppFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFiles.h"

// The name of a table case in the test output.
template <class Case>
std::string CaseLabel(const ::testing::TestParamInfo<Case>& param) {
  return param.param.label;
}

// Counts what the document tells its views.
struct RecordingObserver final : IDocumentObserver {
  void OnUpdate() override { ++updates; }
  void OnInitialUpdate() override { ++initialUpdates; }
  void OnLineReceived(const std::string& line) override { received.push_back(line); }
  int updates = 0;
  int initialUpdates = 0;
  std::vector<std::string> received;
};

// Records, at every replacement of the profile, the profile's new text and the bytes of every
// file below the data directory at that moment: what a power cut right then would leave.
class ProfileSnapshotFileSystem final : public FileSystemWrapper {
 public:
  struct Snapshot {
    std::string profile;
    std::vector<std::pair<std::string, std::string>> dataFiles;  // path, bytes
  };

  using FileSystemWrapper::FileSystemWrapper;

  bool Rename(const std::string& from, const std::string& to) override {
    if (!profilePath.empty() && to == profilePath) {
      Snapshot snap;
      snap.profile = ReadFileBytes(from);
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(dataDir, ec);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
          snap.dataFiles.emplace_back(it->path().string(), ReadFileBytes(it->path().string()));
        }
      }
      snapshots.push_back(std::move(snap));
    }
    return FileSystemWrapper::Rename(from, to);
  }

  std::string profilePath;
  std::string dataDir;
  std::vector<Snapshot> snapshots;
};

// A real application over the real file system in a temporary folder: data directory with an
// empty event log, profile beside it, fake clock (21 May 1996) and fake user interface.
class DocumentTest : public ::testing::Test {
 protected:
  DocumentTest() {
    std::filesystem::create_directory(m_dataDir);
    WriteFileBytes(m_dataDir + logformat::kLogFileName, std::string(2, '\0'));
    m_snapshots.profilePath = m_parts.ProfilePath();
    m_snapshots.dataDir = m_dataDir;
    m_parts.files = &m_files;
    m_app = m_parts.MakeApp();
    m_app->EditSettings()->m_strDataDir = m_dataDir;
  }

  // The first document, as start-up makes it; `recovering` is the profile's "Recover" 1.
  void Start(bool recovering = false) {
    m_app->EditSettings()->m_bRecover = recovering ? 1 : 0;
    m_app->NewDocument();
    Doc().AddObserver(&m_observer);
  }

  CQuorvixDoc& Doc() { return m_app->GetDocument(); }
  CQuorvixApp& App() { return *m_app; }

  // What the reception does with a chunk: a new line, then the parser.
  void Feed(const std::string& chunk) {
    std::string& line = Doc().AddLine();
    line = chunk;
    Doc().ProcessLine(line);
  }
  void FeedAll(const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) Feed(chunk);
  }

  // The texts of the event log entries without their time stamps.
  [[nodiscard]] std::vector<std::string> LogTexts() const {
    const std::string bytes = ReadFileBytes(m_dataDir + logformat::kLogFileName);
    std::vector<std::string> texts;
    if (bytes.size() < logformat::kCountSize) return texts;
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const int count = logformat::DecodeCount(raw);
    for (int i = 0; i < count; ++i) {
      const std::size_t at = logformat::kCountSize + static_cast<std::size_t>(i) * logformat::kEntrySize;
      if (at + logformat::kEntrySize > bytes.size()) break;
      const std::string text = logformat::EntryText(bytes.data() + at);
      texts.push_back(text.size() >= logformat::kTimeStampSize
                          ? text.substr(logformat::kTimeStampSize)
                          : text);
    }
    return texts;
  }

  [[nodiscard]] std::string LastFile() { return App().Profile().GetString("PowRec", "LastFile", "<absent>"); }
  [[nodiscard]] int Recover() { return App().Profile().GetInt("PowRec", "Recover", -1); }
  [[nodiscard]] std::string Pane(int n) { return m_ui.panes.count(n) ? m_ui.panes[n] : std::string(); }

  // The first text file of the day for protocol 5 and the first MultiCalc file.
  [[nodiscard]] std::string PlainPath05() const { return m_dataDir + "05/05052100.TXT"; }
  [[nodiscard]] std::string MultiCalcPath05() const { return m_dataDir + "05/5HL01001.DA"; }

  AppFixture m_parts{"QUORVIX.INI", ""};
  const TempDir& m_tmp = m_parts.dir;
  std::string m_dataDir = m_tmp / "data/";
  ProfileSnapshotFileSystem m_snapshots{m_parts.posix};
  FaultyFileSystem m_files{m_snapshots};
  FakeUserInterface& m_ui = m_parts.ui;
  RecordingObserver m_observer;
  std::unique_ptr<CQuorvixApp> m_app;
};

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "document/CQuorvixDoc.h"
#include "reception/CCommReceiver.h"
#include "support/AppFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/LogEntries.h"
#include "support/TestFiles.h"

// Records, in order, the opens and the renames' targets (by file name) that reach the disk, and
// whatever a test adds (the serial device's close, say), so a test can see the order of steps.
class TracingFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    trace.push_back("open " + NameOf(path));
    return FileSystemWrapper::Open(path, mode);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    trace.push_back("rename " + NameOf(to));
    return FileSystemWrapper::Rename(from, to);
  }
  std::vector<std::string> trace;

 private:
  static std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
};

// The application with its receiver on a fake serial device, its profile and data folder in
// a temporary folder; the clock says 21 May 1996.
class ReceptionHarness : public AppFixture {
 public:
  explicit ReceptionHarness(const std::string& profileExtra = "")
      : AppFixture("QUORVIX.INI", "home/") {
    WriteProfile("[Data]\nDir=" + DataDir() + "\n[Devices]\nCOM1=/dev/fake-counter\n" + profileExtra);
    (void)m_files.MakeDirectory(dir / "data");
    files = &m_trace;
    app = MakeApp();
    receiver = std::make_unique<CCommReceiver>(*app);
    app->SetCommTarget(receiver.get());
    app->InitInstance("");
  }

  [[nodiscard]] std::string DataDir() const { return dir / "data/"; }
  [[nodiscard]] std::string DataFile(const std::string& name) const {
    return ReadFileBytes(DataDir() + name);
  }
  // The log's entries without their time stamps.
  [[nodiscard]] std::vector<std::string> Log() const { return LogEntries(DataDir() + "QUORVIX.LOG"); }
  [[nodiscard]] CQuorvixDoc& Doc() { return app->GetDocument(); }
  // The document's lines after the header line.
  [[nodiscard]] std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 1; i < Doc().GetLineCount(); ++i) lines.push_back(Doc().GetLine(i));
    return lines;
  }
  // Runs the idle step until it has nothing left to do, as the event loop would.
  void Idle() {
    for (int i = 0; i < 100 && app->HasIdleWork(); ++i) app->OnIdle();
  }
  // Delivers `data` and notifies, then lets the idle step run.
  void Receive(const std::string& data) {
    serial.Deliver(data);
    serial.Notify();
    Idle();
  }

  // The file system the application uses (counts syncs, can fail calls).
  [[nodiscard]] FaultyFileSystem& Files() { return m_files; }
  // The order of file steps (TracingFileSystem).
  [[nodiscard]] std::vector<std::string>& Trace() { return m_trace.trace; }

 private:
  FaultyFileSystem m_files{posix};
  TracingFileSystem m_trace{m_files};

 public:
  std::unique_ptr<CQuorvixApp> app;
  std::unique_ptr<CCommReceiver> receiver;
};

// How long the Log viewer takes to open and to close with OK on a full log of 32767 entries.
// It runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QListView>

#include <benchmark/benchmark.h>

#include "dialogs/CLogDlg.h"
#include "eventlog/LogViewerModel.h"
#include "platform/PosixFileSystem.h"
#include "support/FakeUserInterface.h"
#include "support/GuiBench.h"
#include "support/LogTestFiles.h"
#include "support/TestFiles.h"

namespace {

// Reading the full log into the working copy, no widgets.
void BM_LoadFullLog(benchmark::State& state) {
  TempDir dir;
  WriteFileBytes(dir / "QUORVIX.LOG", logtest::Log(32767));
  PosixFileSystem files;
  for (auto _ : state) {
    LogViewerModel model(files, dir / "QUORVIX.LOG", 0, 0);
    benchmark::DoNotOptimize(model.Load());
  }
}
BENCHMARK(BM_LoadFullLog)->Unit(benchmark::kMillisecond);

// The dialog from construction until its list is on screen and painted.
void BM_OpenLogViewer(benchmark::State& state) {
  TempDir dir;
  WriteFileBytes(dir / "QUORVIX.LOG", logtest::Log(32767));
  PosixFileSystem files;
  FakeUserInterface ui;
  for (auto _ : state) {
    CLogDlg dlg(files, ui);
    dlg.m_strLogFile = dir / "QUORVIX.LOG";
    dlg.m_bLimitLog = 0;
    dlg.show();
    benchmark::DoNotOptimize(dlg.grab());
    if (dlg.m_listLog->model()->rowCount() != 32767) state.SkipWithError("list not full");
  }
}
BENCHMARK(BM_OpenLogViewer)->Unit(benchmark::kMillisecond);

// OK on a full list: the whole log rewritten.
void BM_RewriteFullLog(benchmark::State& state) {
  TempDir dir;
  const std::string log = logtest::Log(32767);
  PosixFileSystem files;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(dir / "QUORVIX.LOG", log);
    LogViewerModel model(files, dir / "QUORVIX.LOG", 0, 0);
    (void)model.Load();
    state.ResumeTiming();
    benchmark::DoNotOptimize(model.Save());
  }
}
BENCHMARK(BM_RewriteFullLog)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }

// How long the audit trail viewer takes over a month of a busy laboratory: 100,000 entries in
// one month's file. Reading and checking them (no widgets), filtering them, and the window: how
// long it stays busy before it is painted (the journal is read on a thread of its own) and how
// long until the list is filled. Offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QThread>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "audit/AuditViewModel.h"
#include "dialogs/CAuditDlg.h"
#include "platform/PosixFileSystem.h"
#include "support/AuditJournals.h"
#include "support/GuiBench.h"
#include "support/TestFiles.h"

namespace {

constexpr int kEntries = 100000;

// A month's entries: mostly protocols started and finished with their seals, now and then a
// setting changed or the counter going offline and online again.
const TempDir& BusyMonth() {
  static const TempDir dir;
  static const bool written = [] {
    audittest::Journal journal;
    const std::string seal(64, 'e');
    for (int i = 0; i < kEntries; ++i) {
      const int day = 1 + i * 25 / kEntries;
      char utc[32];
      char local[40];
      const int second = i % 86400;
      std::snprintf(utc, sizeof utc, "2026-12-%02dT%02d:%02d:%02d.000Z", day, second / 3600 % 23,
                    second / 60 % 60, second % 60);
      std::snprintf(local, sizeof local, "2026-12-%02dT%02d:%02d:%02d.000+01:00", day,
                    second / 3600 % 23 + 1, second / 60 % 60, second % 60);
      const std::string file = "05/0512" + std::to_string(10000 + i % 9000) + ".TXT";
      switch (i % 50) {
        case 7:
          journal.Add("setting-changed", R"({"section":"Port","key":"Baud","old":"2400","new":"9600"})",
                      utc, local);
          break;
        case 23: journal.Add("offline", "{}", utc, local); break;
        case 24: journal.Add("online", R"({"port":"COM1"})", utc, local); break;
        default:
          if (i % 2 == 0) {
            journal.Add("protocol-started", R"({"file":")" + file + R"(","protocol":5})", utc, local);
          } else {
            journal.Add("protocol-finished",
                        R"({"file":")" + file + R"(","sha256":")" + seal + R"(","size":48213})",
                        utc, local);
          }
      }
    }
    journal.WriteTo(dir.Path());
    return true;
  }();
  (void)written;
  return dir;
}

void BM_LoadBusyMonth(benchmark::State& state) {
  const TempDir& dir = BusyMonth();
  PosixFileSystem files;
  for (auto _ : state) {
    AuditViewModel model(files, dir.Path());
    model.Load();
    if (model.EntryCount() != kEntries || !model.Chain().whole) state.SkipWithError("not whole");
  }
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_LoadBusyMonth)->Unit(benchmark::kMillisecond);

void BM_FilterBusyMonthByEventAndDay(benchmark::State& state) {
  PosixFileSystem files;
  AuditViewModel model(files, BusyMonth().Path());
  model.Load();
  for (auto _ : state) {
    model.SetFilter("setting-changed", "2026-12-12");
    benchmark::DoNotOptimize(model.ShownCount());
    model.SetFilter("", "");
  }
}
BENCHMARK(BM_FilterBusyMonthByEventAndDay)->Unit(benchmark::kMillisecond);

// The window's thread from construction until the dialog is painted, while the journal is
// still being read: how long the program does not answer.
void BM_ShowAuditViewerBusyMonth(benchmark::State& state) {
  const TempDir& dir = BusyMonth();
  PosixFileSystem files;
  for (auto _ : state) {
    CAuditDlg dlg(files);
    dlg.m_strDataDir = dir.Path();
    dlg.show();
    benchmark::DoNotOptimize(dlg.grab());
    state.PauseTiming();
    while (!dlg.IsLoaded()) {
      QThread::msleep(1);
      QApplication::processEvents();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShowAuditViewerBusyMonth)->Unit(benchmark::kMillisecond);

// From construction until the list of all entries is painted.
void BM_OpenAuditViewerUntilListed(benchmark::State& state) {
  const TempDir& dir = BusyMonth();
  PosixFileSystem files;
  for (auto _ : state) {
    CAuditDlg dlg(files);
    dlg.m_strDataDir = dir.Path();
    dlg.show();
    while (!dlg.IsLoaded()) {
      QThread::msleep(1);
      QApplication::processEvents();
    }
    benchmark::DoNotOptimize(dlg.grab());
    if (dlg.m_list->model()->rowCount() != kEntries) state.SkipWithError("list not full");
  }
}
BENCHMARK(BM_OpenAuditViewerUntilListed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }

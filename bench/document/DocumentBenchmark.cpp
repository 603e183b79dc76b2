// The data path from a received chunk to the output file: ProcessLine over the real file
// system, for whole protocols and for single lines in documents of different lengths.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "document/CQuorvixDoc.h"
#include "platform/FileSystem.h"
#include "support/BenchPlatform.h"

namespace {

// The real file system with every flush to the disk left out: what the program itself costs
// per line, without the wait for the disk.
class NoFlushFile final : public FileWrapper {
 public:
  using FileWrapper::FileWrapper;
  bool Sync() override { return true; }
};

class NoFlushFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    auto inner = target().Open(path, mode);
    if (!inner) return nullptr;
    return std::make_unique<NoFlushFile>(std::move(inner));
  }
  bool SyncDirectory(const std::string&) override { return true; }
};

// An application over a fresh temporary folder (data directory, empty log, profile).
class Bench {
 public:
  explicit Bench(int nFormat, bool flush = true) {
    m_dataDir = m_root + "data/";
    std::filesystem::create_directory(m_dataDir);
    std::ofstream(m_dataDir + "QUORVIX.LOG", std::ios::binary).write("\0\0", 2);
    if (!flush) m_parts.files = &m_noFlush;
    m_app = MakeQuietApp(m_parts, m_ui);
    m_app->EditSettings()->m_strDataDir = m_dataDir;
    m_app->EditSettings()->m_nOutFormat.fill(static_cast<std::int16_t>(nFormat));
    m_app->NewDocument();
  }
  void Feed(const std::string& chunk) {
    CQuorvixDoc& doc = m_app->GetDocument();
    std::string& line = doc.AddLine();
    line = chunk;
    doc.ProcessLine(line);
  }
  CQuorvixApp& App() { return *m_app; }
  // Removes the protocol's output file, so that every round gets the day's first name.
  void RemoveOutput() {
    std::error_code ec;
    std::filesystem::remove_all(m_dataDir + "05", ec);
  }

 private:
  AppFixture m_parts{"QUORVIX.INI", ""};  // goes last, once the application has closed its files
  const std::string& m_root = m_parts.dir.Path();
  std::string m_dataDir;
  NoFlushFileSystem m_noFlush{m_parts.posix};
  QuietUserInterface m_ui{MsgAnswer::kYes};
  std::unique_ptr<CQuorvixApp> m_app;
};

// A result line as the counter prints it: protocol, sample, position, time, counts, CPM.
std::string ResultLine(int i) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "05,%d,%d,60,%d.5,%d\r\n", i % 1000, i % 400, 1000 + i,
                i % 97);
  return buffer;
}

// One whole protocol of state.range(0) lines: the first line, result lines, "EOP", and the
// idle step that follows it. range(1) lines arrive together: with 1 every line is synced to
// the disk on its own; with more, the lines of a burst are synced together, as the receiver
// files lines that waited in the port together. range(2): 1 with every flush to the disk, 0
// without (what the program itself costs per line).
void RunProtocols(benchmark::State& state, int nFormat) {
  Bench bench(nFormat, state.range(2) != 0);
  const int lines = static_cast<int>(state.range(0));
  const int burst = static_cast<int>(state.range(1));
  std::vector<std::string> chunks;
  chunks.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines - 1; ++i) chunks.push_back(ResultLine(i));
  chunks.emplace_back("EOP\r\n");
  CQuorvixDoc& doc = bench.App().GetDocument();
  for (auto _ : state) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (burst > 1 && i % static_cast<std::size_t>(burst) == 0) doc.SetDeferredSync(true);
      bench.Feed(chunks[i]);
      if (burst > 1 && (i + 1) % static_cast<std::size_t>(burst) == 0) {
        doc.SyncToDisk();
        doc.SetDeferredSync(false);
      }
    }
    doc.SyncToDisk();
    doc.SetDeferredSync(false);
    bench.App().OnIdle();
    state.PauseTiming();
    bench.RemoveOutput();
    state.ResumeTiming();
  }
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * lines), benchmark::Counter::kIsRate);
}

void BM_PlainProtocol(benchmark::State& state) { RunProtocols(state, 0); }
void BM_MultiCalcProtocol(benchmark::State& state) { RunProtocols(state, 2); }

// One line at a time in a protocol whose document already holds state.range(0) lines: the
// cost of a line must not depend on how many came before it.
// range(1): 1 with every flush to the disk, 0 without.
void BM_PlainLineAfter(benchmark::State& state) {
  Bench bench(0, state.range(1) != 0);
  bench.Feed(ResultLine(0));
  CQuorvixDoc& doc = bench.App().GetDocument();
  for (std::int64_t i = 0; i < state.range(0); ++i) doc.AddLine() = "05,1,2,60,100.5,3";
  const std::string chunk = ResultLine(7);
  for (auto _ : state) bench.Feed(chunk);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Rates in wall-clock time: the disk's wait is part of the path.
BENCHMARK(BM_PlainProtocol)
    ->ArgsProduct({{10000}, {1, 20}, {1, 0}})
    ->ArgNames({"lines", "burst", "flush"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MultiCalcProtocol)
    ->ArgsProduct({{10000}, {1, 20}, {1, 0}})
    ->ArgNames({"lines", "burst", "flush"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainLineAfter)
    ->ArgsProduct({{0, 10000, 1000000}, {1, 0}})
    ->ArgNames({"before", "flush"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

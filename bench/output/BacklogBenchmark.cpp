// The output backlog of a file the disk refuses (a read-only disk), through the application so
// that the telling is counted too: the cost of one more line and the memory of each waiting
// line with 1 MiB, 16 MiB and the bound waiting (both should be flat), and the stop that saves
// a full backlog beside the profile (a SIGTERM's work; it must stay well under 5 s).
//
//   bench_backlog --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "output/COutputQueue.h"
#include "support/BenchPlatform.h"
#include "support/FaultyFileSystem.h"

namespace {

// A counter line as the 9600 pace brings it: 26 bytes.
const std::string kLine = "05,1,000123,1,004567,2\r\n\r\n";

// Resident memory of the process, in bytes.
std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0;
  std::int64_t resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

class Backlog {
 public:
  Backlog() {
    m_parts.files = &m_files;
    (void)m_parts.posix.MakeDirectory(DataDir());
    (void)m_parts.posix.MakeDirectory(DataDir() + "05");
    WriteFileBytes(File(), "");
    m_parts.WriteProfile("[Data]\nDir=" + DataDir() + "\n");
    m_app = MakeQuietApp(m_parts, m_ui);
    m_app->InitInstance("");
    m_files.failPathsContaining = "/data/05/";
    m_files.error = EROFS;
  }
  // Lines wait until `bytes` of them do (or the bound is reached); the resident memory they
  // added, per line, in `perLine`.
  void Fill(std::size_t bytes, double& perLine) {
    const std::int64_t before = ResidentBytes();
    COutputQueue& queue = Queue();
    while (queue.WaitingBytes() + kLine.size() <= bytes &&
           queue.Append(File(), kLine, true, false) == COutputQueue::Fate::kWaiting) {
    }
    const auto lines = static_cast<double>(queue.WaitingLines());
    perLine = lines > 0 ? static_cast<double>(ResidentBytes() - before) / lines : 0;
  }
  COutputQueue& Queue() { return m_app->OutputQueue(); }
  CQuorvixApp& App() { return *m_app; }
  [[nodiscard]] std::string File() const { return DataDir() + "05/05052100.TXT"; }

 private:
  [[nodiscard]] std::string DataDir() const { return m_parts.dir / "data/"; }

  AppFixture m_parts;  // goes last, once the application has closed its files
  FaultyFileSystem m_files{m_parts.posix};
  QuietUserInterface m_ui{MsgAnswer::kOk};
  std::unique_ptr<CQuorvixApp> m_app;
};

// One more line while state.range(0) bytes of lines wait (the bound: the line is dropped).
void BM_AppendWhileWaiting(benchmark::State& state) {
  Backlog backlog;
  double perLine = 0;
  backlog.Fill(static_cast<std::size_t>(state.range(0)), perLine);
  COutputQueue& queue = backlog.Queue();
  const std::size_t lines = queue.WaitingLines();
  const std::size_t occupied = queue.OccupiedBytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue.Append(backlog.File(), kLine, true, false));
  }
  state.counters["waiting_lines"] = static_cast<double>(lines);
  state.counters["resident_per_line"] = perLine;
  state.counters["occupied_per_line"] = static_cast<double>(occupied) / static_cast<double>(lines);
  state.counters["occupied_MiB"] = static_cast<double>(occupied) / (1 << 20);
}

// A stop with the bound waiting: one more try, then the backlog saved beside the profile.
void BM_StopWithAFullBacklog(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto backlog = std::make_unique<Backlog>();
    double perLine = 0;
    backlog->Fill(COutputQueue::kMaxWaitingBytes, perLine);
    state.ResumeTiming();
    backlog->App().SaveBacklog();
    state.PauseTiming();
    backlog.reset();
    state.ResumeTiming();
  }
}

// A bounded number of rounds, so that what waits stays near its size (20,000 lines are 0.5 MiB).
BENCHMARK(BM_AppendWhileWaiting)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Arg(static_cast<std::int64_t>(COutputQueue::kMaxWaitingBytes))
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StopWithAFullBacklog)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The settings profile with one line of state.range(0) bytes in it (a header pasted in by
// hand, a runaway tool): reading the settings at start-up, writing them after a dialog, and
// the two power-fail writes of every protocol start. Each should cost a few passes over the
// file, however many keys it reads or writes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "support/BenchPlatform.h"

namespace {

class Bench {
 public:
  explicit Bench(std::int64_t lineBytes) {
    {
      std::ofstream ini(m_root + "QUORVIX.INI", std::ios::binary);
      ini << "[Data]\nDir=" << m_root << "\n[Notes]\nLong="
          << std::string(static_cast<std::size_t>(lineBytes), 'x') << "\n[COMSettings]\nBaud=2\n";
    }
    m_app = MakeQuietApp(m_parts, m_ui);
  }
  CQuorvixApp& App() { return *m_app; }

 private:
  AppFixture m_parts{"QUORVIX.INI", ""};  // goes last, once the application has closed its files
  const std::string& m_root = m_parts.dir.Path();
  QuietUserInterface m_ui{MsgAnswer::kYes};
  std::unique_ptr<CQuorvixApp> m_app;
};

void BM_ReadProfile(benchmark::State& state) {
  Bench bench(state.range(0));
  for (auto _ : state) bench.App().ReadProfile();
}

void BM_WriteProfile(benchmark::State& state) {
  Bench bench(state.range(0));
  for (auto _ : state) bench.App().WriteProfile();
}

// What a protocol start and the new document after its end write.
void BM_PowerFailKeys(benchmark::State& state) {
  Bench bench(state.range(0));
  for (auto _ : state) {
    bench.App().MarkPowerFailFile("/data/05/05122401.TXT");
    bench.App().ResetPowerFailKeys();
  }
}

BENCHMARK(BM_ReadProfile)->Arg(1 << 10)->Arg(50 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteProfile)->Arg(1 << 10)->Arg(50 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PowerFailKeys)->Arg(1 << 10)->Arg(50 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

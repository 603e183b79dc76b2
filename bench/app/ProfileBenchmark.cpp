// The settings profile with one line of state.range(0) bytes in it (a header pasted in by
// hand, a runaway tool): reading the settings at start-up, writing them after a dialog, and
// the two power-fail writes of every protocol start. Each should cost a few passes over the
// file, however many keys it reads or writes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "platform/Clock.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserInterface.h"

namespace {

class FixedClock final : public IClock {
 public:
  [[nodiscard]] LocalTime Now() const override { return LocalTime{1996, 5, 21, 14, 2, 33}; }
};

class QuietUserInterface final : public IUserInterface {
 public:
  MsgAnswer MessageBox(const std::string&, MsgButtons, MsgIcon) override { return MsgAnswer::kYes; }
  void SetWindowTitle(const std::string&) override {}
  void SetStatusText(int, const std::string&) override {}
};

class Bench {
 public:
  explicit Bench(std::int64_t lineBytes) {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvix-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    m_root = templ + "/";
    {
      std::ofstream ini(m_root + "QUORVIX.INI", std::ios::binary);
      ini << "[Data]\nDir=" << m_root << "\n[Notes]\nLong="
          << std::string(static_cast<std::size_t>(lineBytes), 'x') << "\n[COMSettings]\nBaud=2\n";
    }
    m_app = std::make_unique<CQuorvixApp>(
        AppPlatform{&m_files, &m_clock, &m_ui, nullptr, m_root + "QUORVIX.INI", m_root});
  }
  ~Bench() {
    m_app.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
  CQuorvixApp& App() { return *m_app; }

 private:
  std::string m_root;
  PosixFileSystem m_files;
  FixedClock m_clock;
  QuietUserInterface m_ui;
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

// The serial line's data path at full speed, from the device's reads through the receiver,
// parser and writers to the files, with the raw archive on and off: what the archive costs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "platform/DiskWriter.h"
#include "platform/PosixFileSystem.h"
#include "raw/RawArchive.h"
#include "raw/RecordingSerialDevice.h"
#include "reception/CCommReceiver.h"
#include "support/BenchPlatform.h"
#include "support/FakeAuditClock.h"

namespace {

// Counter output: `lines` result lines of protocol 05 and its end, as one stream.
std::string Protocol(int lines) {
  std::string text;
  char line[64];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "05,1,%03d,%d,%d.00,1.00,%d.00\r\n", i % 1000, i % 10, 100000 + i, 100000 + i);
    text += line;
  }
  return text + "05,EOP\r\n";
}

// range(0): 1 the archive on, 0 off. range(1): lines that wait in the port at each
// notification (1: a line at a time, as at the pace; 1000: a burst; 20001: the whole protocol
// in one drain, as at full speed, where the reader keeps the port's queue filled and the
// drain's batches go to the disk while it goes on). range(2): 1 through the writer thread, as
// both programs write, 0 straight to the disk.
void BM_ReceiveProtocol(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  const int burst = static_cast<int>(state.range(1));
  constexpr int kLines = 20000;
  AppFixture parts("QUORVIX.INI", "");
  DiskWriter writer([] { return std::make_unique<PosixFileSystem>(); });
  if (state.range(2) != 0) parts.files = &writer;
  const std::string data = parts.dir / "data/";
  std::filesystem::create_directory(data);
  parts.WriteProfile("[Data]\nDir=" + data + "\n[Devices]\nCOM1=/dev/fake-counter\n[Raw]\nOn=" + (on ? "1" : "0") + "\n");
  RecordingSerialDevice recording(parts.serial);
  parts.serialDevice = &recording;
  QuietUserInterface ui(MsgAnswer::kYes);
  auto app = MakeQuietApp(parts, ui);
  FakeAuditClock utc;
  RawArchive archive(*app, utc);
  recording.SetArchive(&archive);
  CCommReceiver receiver(*app);
  app->SetCommTarget(&receiver);
  app->InitInstance("");
  app->OnOnline();

  const std::string stream = Protocol(kLines);
  std::size_t lineBytes = stream.find('\n') + 1;
  const std::size_t piece = lineBytes * static_cast<std::size_t>(burst);
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      parts.serial.DeliverInPieces(stream.substr(at, piece), 256);
      parts.serial.Notify();
      for (int i = 0; i < 100 && app->HasIdleWork(); ++i) app->OnIdle();
      utc.ms += 1;
    }
    state.PauseTiming();
    std::filesystem::remove_all(data + "05");
    state.ResumeTiming();
  }
  (void)app->GoOffline();
  recording.SetArchive(nullptr);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * stream.size()) / 1048576.0,
                                              benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReceiveProtocol)
    ->ArgsProduct({{0, 1}, {1000, 20001}, {0, 1}})
    ->ArgNames({"archive", "burst", "writer"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

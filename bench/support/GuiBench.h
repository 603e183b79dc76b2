#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include "app/CQuorvixApp.h"
#include "platform/Clock.h"
#include "platform/PosixFileSystem.h"
#include "support/BenchPlatform.h"

// An application with no profile and no serial device, for a widget to be measured on.
struct OfflineApp {
  PosixFileSystem files;
  SystemClock clock;
  QuietUserInterface ui{MsgAnswer::kOk};
  CQuorvixApp app{
      AppPlatform{&files, &clock, &ui, nullptr, "/nonexistent/QUORVIX.INI", "/nonexistent/"}};
};

// Runs the benchmarks in a QApplication on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise; prepare, where given, runs once the application exists.
inline int RunGuiBenchmarks(int argc, char** argv, void (*prepare)() = nullptr) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (prepare != nullptr) prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

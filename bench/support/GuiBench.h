#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

#include "app/CQuorvixApp.h"
#include "support/BenchPlatform.h"

// An application with no profile that never goes online, for a widget to be measured on.
struct OfflineApp {
  AppFixture parts{"QUORVIX.INI", ""};  // an empty folder
  QuietUserInterface ui{MsgAnswer::kOk};
  std::unique_ptr<CQuorvixApp> owner = MakeQuietApp(parts, ui);
  CQuorvixApp& app = *owner;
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

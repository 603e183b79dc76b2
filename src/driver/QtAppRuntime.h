#pragma once

#include <string>

#include "app/CQuorvixApp.h"
#include "app/CounterWatch.h"
#include "driver/QtBacklogTimer.h"
#include "driver/QtReopenTimer.h"
#include "driver/QtWatchTimer.h"
#include "platform/Clock.h"
#include "platform/PosixFileSystem.h"
#include "platform/SteadyClock.h"
#include "platform/qt/QtSerialDevice.h"
#include "reception/CCommReceiver.h"

// The application on the real platform, as both front ends run it: the POSIX file system, the
// system clock, the serial device, the application with its profile and home folder, the
// receiver of the serial line, the timers that reopen a lost device and retry what waits
// for the disk, and the watch of a counter that goes quiet. The front end gives its user
// interface and drives the idle step.
class QtAppRuntime {
 public:
  QtAppRuntime(IUserInterface& ui, const std::string& profilePath, const std::string& homeDir);
  QtAppRuntime(const QtAppRuntime&) = delete;
  QtAppRuntime& operator=(const QtAppRuntime&) = delete;

  [[nodiscard]] CQuorvixApp& App() { return m_app; }
  [[nodiscard]] PosixFileSystem& Files() { return m_files; }

 private:
  PosixFileSystem m_files;
  SystemClock m_clock;
  QtSerialDevice m_serial;
  CQuorvixApp m_app;
  CCommReceiver m_receiver;
  QtReopenTimer m_reopen;
  QtBacklogTimer m_backlog;
  // The counter that goes quiet ([Watch]), checked every few seconds.
  SystemSteadyClock m_steady;
  CounterWatch m_watch;
  QtWatchTimer m_watchTimer;
};

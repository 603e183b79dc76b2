#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/CQuorvixApp.h"
#include "app/CounterWatch.h"
#include "audit/AuditClock.h"
#include "audit/AuditJournal.h"
#include "audit/AuditRecorder.h"
#include "driver/QtBacklogTimer.h"
#include "driver/QtMetricsTimer.h"
#include "driver/QtReopenTimer.h"
#include "driver/QtStallWatch.h"
#include "driver/QtWatchTimer.h"
#include "metrics/MetricsFile.h"
#include "platform/Clock.h"
#include "platform/DiskWriter.h"
#include "platform/PosixFileSystem.h"
#include "platform/SteadyClock.h"
#include "platform/qt/QtSerialDevice.h"
#include "raw/RawArchive.h"
#include "raw/RecordingSerialDevice.h"
#include "reception/CCommReceiver.h"
#include "seal/ProtocolSealer.h"

// The application on the real platform, as both front ends run it: the POSIX file system, the
// system clock, the serial device, the application with its profile and home folder, the
// receiver of the serial line, the timers that reopen a lost device and retry what waits
// for the disk, and the watch of a counter that goes quiet. The front end gives its user
// interface and drives the idle step.
//
// The metrics file counts the program's events from the start and is written once the front
// end names it (StartMetrics), every 10 s and after each change; the last write, with
// quorvix_up 0, is made when the runtime goes.
//
// The audit journal is always kept, in the data directory's AUDIT/ (it follows a change of
// [Data] Dir): its recorder hears the program's events from the start to the stop.
//
// Every file-system call of the application and its listeners runs on the writer thread of a
// DiskWriter over the POSIX file system: a disk that does not answer holds up neither the
// event loop nor the reading of the port (QtStallWatch tells of it).
//
// The application reads the serial device through a recording one that keeps what it gives in
// the raw archive (RAW/ of the data directory, [Raw] On).
class QtAppRuntime {
 public:
  QtAppRuntime(IUserInterface& ui, const std::string& profilePath, const std::string& homeDir);
  ~QtAppRuntime();
  QtAppRuntime(const QtAppRuntime&) = delete;
  QtAppRuntime& operator=(const QtAppRuntime&) = delete;

  [[nodiscard]] CQuorvixApp& App() { return m_app; }
  [[nodiscard]] DiskWriter& Files() { return m_files; }
  // Where the file system's one-line notices go (standard error when none is given), called
  // on the event loop's thread.
  void SetFileNotice(PosixFileSystem::NoticeCall notice);
  [[nodiscard]] MetricsFile& Metrics() { return m_metrics; }
  [[nodiscard]] AuditJournal& Audit() { return m_audit; }
  // Writes the metrics at `path` from now on ("": none). A write that fails is told to
  // `notice` (standard error when none is given), once until a write succeeds again.
  void StartMetrics(const std::string& path, MetricsFile::NoticeCall notice = {});
  // The end of a run whose writer thread still waits for a disk that does not answer (what
  // waited is saved by then): the process ends with `code` at once, after the metrics' last
  // write, without waiting for that thread (a leak check at exit would wait for it for ever).
  // Returns when every call has answered.
  void EndIfTheDiskHangs(int code);

 private:
  // A POSIX file system for a writer thread, its notices sent to the event loop.
  std::unique_ptr<IFileSystem> MakeFileSystem();
  void Notice(const std::string& text);

  std::mutex m_noticeMutex;
  PosixFileSystem::NoticeCall m_notice;
  DiskWriter m_files{[this] { return MakeFileSystem(); }};
  SystemClock m_clock;
  QtSerialDevice m_serial;
  RecordingSerialDevice m_recording{m_serial};
  CQuorvixApp m_app;
  QtStallWatch m_stallWatch{m_files, m_app};
  CCommReceiver m_receiver;
  QtReopenTimer m_reopen;
  QtBacklogTimer m_backlog;
  // The counter that goes quiet ([Watch]), checked every few seconds.
  SystemSteadyClock m_steady;
  CounterWatch m_watch;
  QtWatchTimer m_watchTimer;
  MetricsFile m_metrics;
  std::unique_ptr<QtMetricsTimer> m_metricsTimer;
  SystemAuditClock m_auditClock;
  AuditJournal m_audit;
  AppAuditSource m_auditSource;
  AuditRecorder m_auditRecorder;
  // The seals of the filed protocols ([Output] Checksums).
  ProtocolSealer m_sealer{m_files, [this] { return m_app.Checksums(); },
                          [this] { return m_app.PowerFailFile(); }};
  RawArchive m_archive{m_app, m_auditClock};
};

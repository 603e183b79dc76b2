/*
 * Wires the application to its devices, timers and event listeners, and detaches them again before
 * the members are destroyed. File-system notices pass through Notice, which queues them for the
 * event loop, or prints them to standard error while no receiver is set. A normal end runs the
 * destructor; EndIfTheDiskHangs leaves the process without it.
 */
#include "driver/QtAppRuntime.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

QtAppRuntime::QtAppRuntime(IUserInterface& ui, const std::string& profilePath,
                           const std::string& homeDir)
    : m_app(AppPlatform{&m_files, &m_clock, &ui, &m_recording, profilePath, homeDir}),
      m_receiver(m_app),
      m_reopen(m_app),
      m_backlog(m_app),
      m_watch(m_app.Events(), m_clock, m_steady, m_app.Watch()),
      m_watchTimer(m_watch),
      m_metrics(m_app.Events(), m_files, m_app.OutputQueue()),
      m_audit(m_files, m_auditClock, SystemAuditIdentity(program_invocation_short_name)),
      m_auditSource(m_app),
      m_auditRecorder(m_audit, m_auditSource, m_files) {
  // The receiver is itself built from m_app, so the application can be given it only once both
  // exist.
  m_app.SetCommTarget(&m_receiver);
  m_app.Events().Subscribe(&m_auditRecorder);
  m_app.Events().Subscribe(&m_sealer);
  m_recording.SetArchive(&m_archive);
}

QtAppRuntime::~QtAppRuntime() {
  // m_archive is declared after m_recording and so destroyed before it; clearing the pointer first
  // keeps it from dangling.
  m_recording.SetArchive(nullptr);
  m_app.Events().Unsubscribe(&m_sealer);
  m_app.Events().Unsubscribe(&m_auditRecorder);
  m_metricsTimer.reset();
  m_metrics.Stop();
}

std::unique_ptr<IFileSystem> QtAppRuntime::MakeFileSystem() {
  // Capturing `this` holds for the writer's lifetime: the notice and its mutex are declared before
  // m_files and so outlive it.
  return std::make_unique<PosixFileSystem>(
      nullptr, [this](const std::string& text) { Notice(text); });
}

void QtAppRuntime::Notice(const std::string& text) {
  PosixFileSystem::NoticeCall notice;
  {
    // Only the copy is made under the lock, so SetFileNotice may replace the receiver while a
    // queued notice still holds the old one.
    const std::lock_guard lock(m_noticeMutex);
    notice = m_notice;
  }
  if (!notice) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    std::fflush(stderr);
    return;
  }
  // From a writer thread: said on the event loop's.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [notice, text] { notice(text); }, Qt::QueuedConnection);
}

void QtAppRuntime::SetFileNotice(PosixFileSystem::NoticeCall notice) {
  const std::lock_guard lock(m_noticeMutex);
  m_notice = std::move(notice);
}

void QtAppRuntime::EndIfTheDiskHangs(int code) {
  if (!m_files.Hung()) return;
  m_metricsTimer.reset();
  m_metrics.Stop();
  // _exit flushes no stdio buffers and runs no destructors, so buffered output would be lost
  // without this.
  std::fflush(nullptr);
  ::_exit(code);
}

void QtAppRuntime::StartMetrics(const std::string& path, MetricsFile::NoticeCall notice) {
  if (path.empty() || m_metrics.IsStarted()) return;
  if (!notice) {
    notice = [](const std::string& text) {
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
      std::fflush(stderr);
    };
  }
  m_metrics.SetNotice(std::move(notice));
  m_metricsTimer = std::make_unique<QtMetricsTimer>(m_metrics);
  m_metrics.Start(path);
}

/*
 * Carries a signal from its handler through a pipe to a callback on the event loop. The handler
 * finds the pipe through a process-wide descriptor, which must be set before the handlers are
 * installed.
 */
#include "driver/QtStopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_stopPipe = -1;  // the write end the handlers write to

void OnStopSignal(int) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  const ssize_t ignored = ::write(g_stopPipe, &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

QtStopSignals::QtStopSignals(QObject* parent) : QObject(parent) {}

QtStopSignals::~QtStopSignals() {
  m_notifier.reset();
  if (m_pipe[0] >= 0) {
    // The handlers stay installed and write to a pipe that is gone: EBADF, harmless.
    g_stopPipe = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
  }
}

bool QtStopSignals::Install(std::initializer_list<int> stopSignals, std::function<void()> onStop) {
  // Non-blocking at both ends: a full pipe cannot hang the handler, and the draining read loop
  // ends once the pipe is empty.
  if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  m_fnStop = std::move(onStop);
  g_stopPipe = m_pipe[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : stopSignals) ::sigaction(number, &action, nullptr);
  m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Three signals caught before this turn leave three bytes but make one stop call.
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (m_fnStop) m_fnStop();
  });
  return true;
}

/*
 * A device loss starts the timer, and the timer's own timeouts decide when it stops.
 */
#include "driver/QtReopenTimer.h"

#include "app/CQuorvixApp.h"

QtReopenTimer::QtReopenTimer(CQuorvixApp& app, int intervalMs, QObject* parent)
    : QObject(parent), m_app(app) {
  m_timer.setInterval(intervalMs);
  connect(&m_timer, &QTimer::timeout, this, &QtReopenTimer::OnTimeout);
  m_app.Events().Subscribe(this);
}

QtReopenTimer::~QtReopenTimer() { m_app.Events().Unsubscribe(this); }

void QtReopenTimer::OnEvent(const ProgramEvent& event) {
  if (event.kind == EventKind::kDeviceLost) m_timer.start();
}

void QtReopenTimer::OnTimeout() {
  // The loss is checked first, so once it is over the timer stops without another reopen attempt.
  if (m_app.IsDeviceLost() == 0 || m_app.TryReopenDevice() != 0) m_timer.stop();
}

/*
 * Runs a repeating timer from the reported loss until a reopen succeeds or the device no longer
 * counts as lost.
 */
#include "platform/qt/QtReopenTimer.h"

#include "app/CQuorvixApp.h"

QtReopenTimer::QtReopenTimer(CQuorvixApp& app, int intervalMs, QObject* parent)
    : QObject(parent), m_app(app) {
  m_timer.setInterval(intervalMs);
  connect(&m_timer, &QTimer::timeout, this, &QtReopenTimer::OnTimeout);
  m_app.SetDeviceLostListener([this] { m_timer.start(); });
}

// The listener captures this, so it is taken back before the timer goes.
QtReopenTimer::~QtReopenTimer() { m_app.SetDeviceLostListener(nullptr); }

void QtReopenTimer::OnTimeout() {
  if (m_app.IsDeviceLost() == 0 || m_app.TryReopenDevice() != 0) m_timer.stop();
}

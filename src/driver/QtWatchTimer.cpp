/*
 * Calls the counter watch from a repeating timer, so the watch must outlive this object.
 */
#include "driver/QtWatchTimer.h"

#include "app/CounterWatch.h"

QtWatchTimer::QtWatchTimer(CounterWatch& watch, int intervalMs, QObject* parent) : QObject(parent) {
  m_timer.setInterval(intervalMs);
  connect(&m_timer, &QTimer::timeout, this, [&watch] { watch.Check(); });
  m_timer.start();
}

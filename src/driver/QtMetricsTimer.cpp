/*
 * Writes the metrics from two timers, one periodic and one single-shot that change notices arm.
 */
#include "driver/QtMetricsTimer.h"

#include "metrics/MetricsFile.h"

QtMetricsTimer::QtMetricsTimer(MetricsFile& metrics, int intervalMs, QObject* parent)
    : QObject(parent), m_metrics(metrics) {
  m_every.setInterval(intervalMs);
  m_soon.setInterval(0);
  m_soon.setSingleShot(true);
  connect(&m_every, &QTimer::timeout, this, [this] { (void)m_metrics.Write(); });
  connect(&m_soon, &QTimer::timeout, this, [this] { (void)m_metrics.Write(); });
  m_metrics.SetChangeListener([this] {
    if (!m_soon.isActive()) m_soon.start();
  });
  m_every.start();
}

// The listener captures this object, so it is taken back before the timers are destroyed.
QtMetricsTimer::~QtMetricsTimer() { m_metrics.SetChangeListener({}); }

#pragma once

#include <QObject>
#include <QTimer>

class MetricsFile;

// Drives the metrics file from the event loop: MetricsFile::Write() every `intervalMs` (10 s),
// and once soon after a change, on the next turn of the event loop, so a burst of events in one
// turn makes one write.
class QtMetricsTimer final : public QObject {
  Q_OBJECT
 public:
  explicit QtMetricsTimer(MetricsFile& metrics, int intervalMs = 10000, QObject* parent = nullptr);
  ~QtMetricsTimer() override;

 private:
  MetricsFile& m_metrics;
  QTimer m_every;
  QTimer m_soon;
};

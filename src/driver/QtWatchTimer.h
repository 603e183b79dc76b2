#pragma once

#include <QObject>
#include <QTimer>

class CounterWatch;

// Drives the counter watch: CounterWatch::Check() every `intervalMs` (5 s), from the event
// loop, for as long as it lives. The watch tells a silence at most that much late.
class QtWatchTimer final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIntervalMs = 5000;
  explicit QtWatchTimer(CounterWatch& watch, int intervalMs = kIntervalMs, QObject* parent = nullptr);

 private:
  QTimer m_timer;
};

#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <initializer_list>
#include <memory>

// Stop signals (SIGTERM, SIGINT) as a call on the event loop. The handler only writes a byte to
// a pipe, which is all a signal handler may safely do; a notifier on the pipe's other end calls
// `onStop` from the event loop, where the program can go offline and write what waits. One
// object per process: its handlers write to its pipe.
class QtStopSignals final : public QObject {
  Q_OBJECT
 public:
  explicit QtStopSignals(QObject* parent = nullptr);
  ~QtStopSignals() override;
  QtStopSignals(const QtStopSignals&) = delete;
  QtStopSignals& operator=(const QtStopSignals&) = delete;

  // Makes the pipe and installs the handlers of `stopSignals`; false with errno set when the pipe
  // cannot be made (the signals then keep what they did).
  bool Install(std::initializer_list<int> stopSignals, std::function<void()> onStop);

 private:
  int m_pipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> m_notifier;
  std::function<void()> m_fnStop;
};

#pragma once

#include <QObject>

#include <functional>

// Runs the application's idle step when the thread's event loop has nothing left to do:
// whenever the loop is about to wait for events and `hasWork` says there is something to do
// and `canRun` allows it (the desktop program forbids it while a modal dialog is open), one
// call of `idle` is scheduled. No polling: with nothing to do, nothing runs.
class QtIdleDriver final : public QObject {
  Q_OBJECT
 public:
  QtIdleDriver(std::function<bool()> idle, std::function<bool()> hasWork,
               std::function<bool()> canRun, QObject* parent = nullptr);

 private:
  void OnAboutToBlock();

  std::function<bool()> m_idle;
  std::function<bool()> m_hasWork;
  std::function<bool()> m_canRun;
  bool m_scheduled = false;
  bool m_running = false;
};

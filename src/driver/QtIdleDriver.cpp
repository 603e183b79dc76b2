#include "driver/QtIdleDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

QtIdleDriver::QtIdleDriver(std::function<bool()> idle, std::function<bool()> hasWork,
                           std::function<bool()> canRun, QObject* parent)
    : QObject(parent),
      m_idle(std::move(idle)),
      m_hasWork(std::move(hasWork)),
      m_canRun(std::move(canRun)) {
  auto* dispatcher = QAbstractEventDispatcher::instance(thread());
  connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
          &QtIdleDriver::OnAboutToBlock);
}

void QtIdleDriver::OnAboutToBlock() {
  if (m_scheduled || m_running || !m_canRun() || !m_hasWork()) return;
  m_scheduled = true;
  // Run from a timer rather than inside aboutToBlock, so the idle step may open message boxes
  // (the port question of a recovery) with a normal nested event loop.
  QTimer::singleShot(0, this, [this] {
    m_scheduled = false;
    if (m_running || !m_canRun()) return;
    m_running = true;
    m_idle();
    m_running = false;
  });
}

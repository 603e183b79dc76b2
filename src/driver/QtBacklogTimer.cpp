/*
 * Lets backlog events start and stop a repeating retry timer.
 */
#include "driver/QtBacklogTimer.h"

#include "app/CQuorvixApp.h"

QtBacklogTimer::QtBacklogTimer(CQuorvixApp& app, int intervalMs, QObject* parent)
    : QObject(parent), m_app(app) {
  m_timer.setInterval(intervalMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { m_app.RetryBacklog(); });
  m_app.Events().Subscribe(this);
  // Something may already wait before this object subscribes, so the current state is asked once
  // here.
  if (m_app.HasBacklog()) m_timer.start();
}

QtBacklogTimer::~QtBacklogTimer() { m_app.Events().Unsubscribe(this); }

void QtBacklogTimer::OnEvent(const ProgramEvent& event) {
  if (event.kind != EventKind::kBacklogChanged) return;
  if (event.waiting) {
    m_timer.start();
  } else {
    m_timer.stop();
  }
}

#pragma once

#include <QObject>
#include <QTimer>

class CQuorvixApp;

// Retries what waits for the disk: while the application reports a backlog (output lines or
// log entries that could not be written) it calls CQuorvixApp::RetryBacklog() every second.
// One line in a front end: `QtBacklogTimer backlog(app);`.
class QtBacklogTimer final : public QObject {
  Q_OBJECT
 public:
  explicit QtBacklogTimer(CQuorvixApp& app, int intervalMs = 1000, QObject* parent = nullptr);
  ~QtBacklogTimer() override;

 private:
  CQuorvixApp& m_app;
  QTimer m_timer;
};

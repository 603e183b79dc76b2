#pragma once

#include <QObject>
#include <QTimer>

class CQuorvixApp;

// Reopens a device that went away while online: from the moment the application reports the
// loss it calls CQuorvixApp::TryReopenDevice() every second until that succeeds or the
// program goes offline. One line in a front end: `QtReopenTimer reopen(app);`.
class QtReopenTimer final : public QObject {
  Q_OBJECT
 public:
  explicit QtReopenTimer(CQuorvixApp& app, int intervalMs = 1000, QObject* parent = nullptr);
  ~QtReopenTimer() override;

 private:
  void OnTimeout();

  CQuorvixApp& m_app;
  QTimer m_timer;
};

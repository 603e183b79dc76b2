#pragma once

#include <QObject>
#include <QTimer>

#include "events/ProgramEvents.h"

class CQuorvixApp;

// Retries what waits for the disk: from the moment the program tells that output lines or log
// entries wait (kBacklogChanged) it calls CQuorvixApp::RetryBacklog() every second, until
// nothing waits any more.
class QtBacklogTimer final : public QObject, private IProgramObserver {
  Q_OBJECT
 public:
  explicit QtBacklogTimer(CQuorvixApp& app, int intervalMs = 1000, QObject* parent = nullptr);
  ~QtBacklogTimer() override;

 private:
  void OnEvent(const ProgramEvent& event) override;

  CQuorvixApp& m_app;
  QTimer m_timer;
};

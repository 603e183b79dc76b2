#pragma once

#include <QObject>
#include <QTimer>

#include "events/ProgramEvents.h"

class CQuorvixApp;

// Reopens a device that went away while online: from the moment the program tells of the loss
// (kDeviceLost) it calls CQuorvixApp::TryReopenDevice() every second until that succeeds or
// the program goes offline.
class QtReopenTimer final : public QObject, private IProgramObserver {
  Q_OBJECT
 public:
  explicit QtReopenTimer(CQuorvixApp& app, int intervalMs = 1000, QObject* parent = nullptr);
  ~QtReopenTimer() override;

 private:
  void OnEvent(const ProgramEvent& event) override;
  void OnTimeout();

  CQuorvixApp& m_app;
  QTimer m_timer;
};

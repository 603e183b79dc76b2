#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "reception/CCommReceiver.h"
#include "support/AppFixture.h"
#include "support/PowerCutFileSystem.h"

// One run of the program on a disk that a power cut can stop, from start-up to the cut or to
// the end of the feed: the application with its receiver, started as the front ends start it
// (online by itself after a power failure). The profile is at `profile`, the home folder
// /lab/home/. A test that runs something beside it (a listener, the raw archive) derives, sets
// it up in the call it gives Start(), made once the application and its receiver are there
// and before the start-up step.
class PowerCutRun : public AppFixture {
 public:
  // Runs the idle step until it has nothing left to do, as the event loop would.
  void Idle() {
    for (int i = 0; i < 100 && app->HasIdleWork(); ++i) app->OnIdle();
  }
  // Delivers `bytes` and notifies, then lets the idle step run.
  void Receive(const std::string& bytes) {
    serial.Deliver(bytes);
    serial.Notify();
    Idle();
  }

  std::unique_ptr<CQuorvixApp> app;
  std::unique_ptr<CCommReceiver> receiver;

 protected:
  PowerCutRun(PowerCutFileSystem& disk, const std::string& profile) {
    files = &disk;
    SetPaths(profile, "/lab/home/");
  }
  void Start(const std::function<void()>& beside = {}) {
    app = MakeApp();
    receiver = std::make_unique<CCommReceiver>(*app);
    app->SetCommTarget(receiver.get());
    if (beside) beside();
    app->InitInstance("");
    if (app->IsRecovering() != 0) {
      Idle();  // goes online by itself
    } else {
      app->OnOnline();
    }
  }
};

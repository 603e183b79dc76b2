#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/ServiceStatus.h"
#include "events/ProgramEvents.h"
#include "platform/Clock.h"

class CQuorvixApp;
class HeadlessUserInterface;

// Tells systemd how the service is (sd_notify): READY=1 once the program is online or waits
// for its device; STATUS= (ServiceStatus) whenever it changes, at most once per turn of the
// event loop however many lines a turn files; WATCHDOG=1 from the event loop every half of
// the watchdog time, so a program stuck anywhere stops pinging; STOPPING=1 at a stop.
// A listener of the events; it only takes note and never publishes.
class SystemdNotifier final : public IProgramObserver {
 public:
  // One message to the service manager ("READY=1\nSTATUS=...").
  using Notify = std::function<void(const std::string& message)>;

  // `device` gives CQuorvixApp::DeviceText(); `watchdogUsec` 0: no watchdog.
  SystemdNotifier(ProgramEvents& events, std::function<std::string()> device, const IClock& clock,
                  Notify notify, std::uint64_t watchdogUsec);
  ~SystemdNotifier() override;
  SystemdNotifier(const SystemdNotifier&) = delete;
  SystemdNotifier& operator=(const SystemdNotifier&) = delete;

  // For quorvix-capture: nothing at all unless systemd asked to be told (NOTIFY_SOCKET);
  // sd_notify, the watchdog time of WATCHDOG_USEC, and the Retry wait of `ui`.
  [[nodiscard]] static std::unique_ptr<SystemdNotifier> FromEnvironment(CQuorvixApp& app,
                                                                        HeadlessUserInterface& ui);

  void OnEvent(const ProgramEvent& event) override;
  // The port cannot be opened and is retried (the details of its message).
  void OnWaiting(const std::string& details);
  // A stop was asked for (SIGTERM): told at once.
  void Stopping();

 private:
  void Schedule();
  void SendStatus();

  ProgramEvents& m_events;
  std::function<std::string()> m_fnDevice;
  const IClock& m_clock;
  Notify m_fnNotify;
  ServiceStatus m_status;
  std::string m_strSent;
  bool m_bReadySent = false;
  QTimer m_statusTimer;  // zero: one STATUS per turn of the event loop
  QTimer m_watchdogTimer;
  std::unique_ptr<SystemClock> m_pOwnClock;
};

/*
 * Passes the state of the program on to the service manager. Events and retry waits update
 * m_status and start a zero timer; when it fires, SendStatus() compares the new text with the last
 * one sent and reports only a change. The watchdog pings come from a second timer. Both timers
 * need a running event loop, while Stopping() sends directly.
 */
#include "capture/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

#include "app/CQuorvixApp.h"
#include "capture/HeadlessUserInterface.h"

SystemdNotifier::SystemdNotifier(ProgramEvents& events, std::function<std::string()> device,
                                 const IClock& clock, Notify notify, std::uint64_t watchdogUsec)
    : m_events(events), m_fnDevice(std::move(device)), m_clock(clock), m_fnNotify(std::move(notify)) {
  m_statusTimer.setSingleShot(true);
  m_statusTimer.setInterval(0);
  QObject::connect(&m_statusTimer, &QTimer::timeout, [this] { SendStatus(); });
  if (watchdogUsec > 0) {
    // Microseconds to milliseconds and halved in one step: 30000000 gives 15000. Less than 2000
    // gives 0, raised to 1 because a zero timer would fire on every turn of the loop; the upper
    // limit is what an int holds.
    const std::uint64_t halfMs = watchdogUsec / 2000;
    m_watchdogTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may come late by 5 %
    m_watchdogTimer.setInterval(static_cast<int>(halfMs == 0           ? 1
                                                 : halfMs > 0x7FFFFFFF ? 0x7FFFFFFF
                                                                       : halfMs));
    QObject::connect(&m_watchdogTimer, &QTimer::timeout, [this] { m_fnNotify("WATCHDOG=1"); });
    m_watchdogTimer.start();
  }
  m_events.Subscribe(this);
  // Reports "starting" on the first turn of the loop, even if no event has come.
  Schedule();
}

SystemdNotifier::~SystemdNotifier() { m_events.Unsubscribe(this); }

std::unique_ptr<SystemdNotifier> SystemdNotifier::FromEnvironment(CQuorvixApp& app,
                                                                  HeadlessUserInterface& ui) {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return nullptr;
  std::uint64_t usec = 0;
  // Zero or less means no watchdog is wanted of this process, or an error; usec 0 then leaves the
  // timer off.
  if (sd_watchdog_enabled(0, &usec) <= 0) usec = 0;
  // On the heap, so the reference the notifier takes stays valid when ownership moves into it
  // below.
  auto clock = std::make_unique<SystemClock>();
  auto notifier = std::make_unique<SystemdNotifier>(
      app.Events(), [&app] { return app.DeviceText(); }, *clock,
      [](const std::string& message) { (void)sd_notify(0, message.c_str()); }, usec);
  notifier->m_pOwnClock = std::move(clock);
  // The listener holds a plain pointer, so `ui` must not report a wait after the notifier is gone.
  SystemdNotifier* told = notifier.get();
  ui.SetRetryListener([told](const std::string& details) { told->OnWaiting(details); });
  return notifier;
}

void SystemdNotifier::OnEvent(const ProgramEvent& event) {
  // The device text is asked for only where the status stores it, and the time only for a filed
  // line; the other kinds ignore both.
  switch (event.kind) {
    case EventKind::kOnline:
    case EventKind::kDeviceBack:
    case EventKind::kDeviceLost:
      m_status.OnEvent(event, m_fnDevice(), m_clock.Now());
      break;
    case EventKind::kLineFiled:
      m_status.OnEvent(event, {}, m_clock.Now());
      break;
    default:
      m_status.OnEvent(event, {}, LocalTime{});
      break;
  }
  Schedule();
}

void SystemdNotifier::OnWaiting(const std::string& details) {
  m_status.SetWaiting(m_fnDevice(), details);
  Schedule();
}

void SystemdNotifier::Stopping() {
  m_status.SetStopping();
  // Drops a pending update. With m_strSent set to "stopping", a later SendStatus() finds nothing
  // new and stays silent.
  m_statusTimer.stop();
  m_strSent = m_status.Text();
  m_fnNotify("STOPPING=1\nSTATUS=" + m_strSent);
}

void SystemdNotifier::Schedule() {
  // A running timer is left alone, so a burst of events shares one message.
  if (!m_statusTimer.isActive()) m_statusTimer.start();
}

void SystemdNotifier::SendStatus() {
  const std::string text = m_status.Text();
  const bool ready = !m_bReadySent && m_status.IsReady();
  // The first ready state is sent even if the text is unchanged, since READY=1 travels with it. It
  // goes out once; later changes send only STATUS.
  if (text == m_strSent && !ready) return;
  m_strSent = text;
  std::string message;
  if (ready) {
    m_bReadySent = true;
    message = "READY=1\n";
  }
  m_fnNotify(message + "STATUS=" + text);
}

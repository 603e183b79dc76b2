/*
 * Turns a lack of events into events of its own. OnEvent keeps the state (online, device lost, in
 * a protocol) and restarts a line timer or an idle timer, and Check holds the timer that applies
 * against its limit and publishes the finding. Durations come from the steady clock, so setting
 * the wall clock cannot trigger or delay a message; local time is kept beside it just for the
 * message.
 */
#include "app/CounterWatch.h"

#include <cstdio>

#include "platform/SteadyClock.h"

namespace {

// "14:02".
std::string HourMinute(const LocalTime& time) {
  char text[8];
  // The double modulo brings negative values into range too: hour -1 gives 23 and 24 gives 0, so
  // the text always fits the buffer.
  std::snprintf(text, sizeof text, "%02d:%02d", ((time.hour % 24) + 24) % 24,
                ((time.minute % 60) + 60) % 60);
  return text;
}

constexpr std::int64_t kMsPerMinute = 60 * 1000;

}  // namespace

CounterWatch::CounterWatch(ProgramEvents& events, const IClock& clock, const ISteadyClock& steady,
                           const WatchSettings& settings)
    : m_events(events), m_clock(clock), m_steady(steady), m_settings(settings) {
  m_events.Subscribe(this);
}

CounterWatch::~CounterWatch() { m_events.Unsubscribe(this); }

void CounterWatch::OnEvent(const ProgramEvent& event) {
  switch (event.kind) {
    case EventKind::kOnline:
      m_bOnline = true;
      m_bDeviceLost = false;
      m_bIdleTold = false;
      LeaveProtocol();
      StartIdle();
      break;
    case EventKind::kPortClosed:
    case EventKind::kOffline:
      m_bOnline = false;
      m_bDeviceLost = false;
      m_bIdleTold = false;
      LeaveProtocol();
      break;
    case EventKind::kDeviceLost: m_bDeviceLost = true; break;
    case EventKind::kDeviceBack:
      m_bDeviceLost = false;
      // m_lineTime is left alone, so a later silence message still names the last real line.
      m_lineMs = m_steady.Milliseconds();
      if (!m_bInProtocol) StartIdle();
      break;
    case EventKind::kNewDocument:
      // Outside a protocol the idle count runs on; a new document does not postpone it.
      if (m_bInProtocol) {
        LeaveProtocol();
        StartIdle();
      }
      break;
    case EventKind::kProtocolStarted:
      LeaveProtocol();
      m_bInProtocol = true;
      m_bIdleTold = false;
      m_nProtocol = event.protocol;
      m_strText = event.text;
      m_strPath = event.path;
      m_strName = event.name;
      NoteLine();
      break;
    case EventKind::kLineFiled:
      if (!m_bInProtocol) break;
      NoteLine();
      if (m_bSilent) {
        m_bSilent = false;
        TellProtocolEvent(EventKind::kCounterResumed);
      }
      break;
    case EventKind::kProtocolFinished:
      if (!m_bInProtocol) break;
      // The line that ended it was heard (an end of protocol, or the next protocol's first line).
      if (m_bSilent) {
        m_bSilent = false;
        TellProtocolEvent(EventKind::kCounterResumed);
      }
      LeaveProtocol();
      StartIdle();
      break;
    default: break;
  }
}

void CounterWatch::Check() {
  if (!m_bOnline || m_bDeviceLost) return;
  const std::int64_t now = m_steady.Milliseconds();
  if (m_bInProtocol) {
    const std::int64_t minutes = m_settings.nSilentMinutes;
    // The 64-bit operands matter for long limits: 600 hours are 2,160,000,000 ms, more than a
    // 32-bit int holds.
    if (minutes > 0 && !m_bSilent && now - m_lineMs >= minutes * kMsPerMinute) {
      m_bSilent = true;
      TellProtocolEvent(EventKind::kCounterSilent);
    }
    // During a protocol m_idleMs is stale, so the idle test must not be reached.
    return;
  }
  const std::int64_t hours = m_settings.nIdleHours;
  if (hours > 0 && !m_bIdleTold && now - m_idleMs >= hours * 60 * kMsPerMinute) {
    m_bIdleTold = true;
    const std::string when = HourMinute(m_idleTime);
    ProgramEvent idle{EventKind::kCounterIdle};
    idle.when = when;
    m_events.Publish(idle);
  }
}

void CounterWatch::NoteLine() {
  m_lineMs = m_steady.Milliseconds();
  m_lineTime = m_clock.Now();
}

void CounterWatch::StartIdle() {
  m_idleMs = m_steady.Milliseconds();
  m_idleTime = m_clock.Now();
}

// The protocol's number and texts stay behind, but are read only while m_bInProtocol is set.
void CounterWatch::LeaveProtocol() {
  m_bInProtocol = false;
  m_bSilent = false;
}

void CounterWatch::TellProtocolEvent(EventKind kind) {
  const std::string when = HourMinute(m_lineTime);
  ProgramEvent event{kind};
  event.protocol = m_nProtocol;
  event.text = m_strText;
  event.path = m_strPath;
  event.name = m_strName;
  // On resuming after a filed line, m_lineTime is already that new line's, not the start of the
  // silence.
  if (kind == EventKind::kCounterSilent) event.when = when;
  m_events.Publish(event);
}

#pragma once

#include <cstdint>
#include <string>

#include "app/AppSettings.h"
#include "events/ProgramEvents.h"
#include "platform/Clock.h"

class ISteadyClock;

// Notices a counter that goes quiet. It hears the program's events (online, offline, the
// device, the protocols and their lines), and Check(), which the front end calls every few
// seconds, tells on the same events what it found:
//
//  - kCounterSilent, once, when in the middle of a protocol no line has come for
//    [Watch] SilentMinutes; the next line of the protocol (or the line that ends it) tells
//    kCounterResumed, once. A protocol left without a line (offline, a new document) ends the
//    silence with no kCounterResumed: the counter was not heard again.
//  - kCounterIdle, once, when the program has been online with no protocol at all for
//    [Watch] IdleHours (counted from going online or from the end of the last protocol). It is
//    told again only after a protocol has started, or after going offline and online again.
//
// Nothing is watched while offline or while the device is lost (that is a fault of its own);
// when the device is back, the time counts from then. 0 in a setting turns its watch off. The
// settings are read at every Check(), so they may be read from the profile after this starts.
class CounterWatch final : public IProgramObserver {
 public:
  // Subscribes to `events` for as long as it lives.
  CounterWatch(ProgramEvents& events, const IClock& clock, const ISteadyClock& steady,
               const WatchSettings& settings);
  ~CounterWatch() override;
  CounterWatch(const CounterWatch&) = delete;
  CounterWatch& operator=(const CounterWatch&) = delete;

  void OnEvent(const ProgramEvent& event) override;
  // Tells what has lasted long enough by now. Cheap: the front end calls it from a timer.
  void Check();

 private:
  void NoteLine();
  void StartIdle();
  void LeaveProtocol();
  void TellProtocolEvent(EventKind kind);

  ProgramEvents& m_events;
  const IClock& m_clock;
  const ISteadyClock& m_steady;
  const WatchSettings& m_settings;

  bool m_bOnline = false;
  bool m_bDeviceLost = false;
  bool m_bInProtocol = false;
  int m_nProtocol = 0;
  std::string m_strText;  // the protocol's two characters ("05")
  std::string m_strPath;
  std::string m_strName;
  std::int64_t m_lineMs = 0;  // the last line (or the device back), on the steady clock
  LocalTime m_lineTime;       // the last line, local time
  bool m_bSilent = false;     // kCounterSilent told, no line since
  std::int64_t m_idleMs = 0;  // no protocol since, on the steady clock
  LocalTime m_idleTime;
  bool m_bIdleTold = false;
};

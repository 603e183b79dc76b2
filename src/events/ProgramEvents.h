#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "output/OutputResults.h"

// One stream of what the program does. The core publishes; the event log, the title and the
// status panes, the timers of the front ends and the panels listen. The core never knows who
// listens: a new listener is one class with OnEvent and one Subscribe at start-up.
//
// Delivery is synchronous and in the order of subscription, at the very point where the thing
// happened, so a listener that writes (the event log) writes in the order the program always
// has: the log entry of a line's error lies behind that line on the disk. A listener may
// publish in turn (the event log tells of each entry it wrote); that event reaches every
// listener before the outer one goes on to the next.

enum class EventKind {
  // The program started: profile read, log made, first document.
  kStarted,
  // The port opened and the program is online (the Online command, or a recovery).
  kOnline,
  // The program is closing the port (the Offline command, the shutdown question, a stop).
  kPortClosed,
  // The program is offline (after kPortClosed).
  kOffline,
  // The device went away while online; it is reopened every second.
  kDeviceLost,
  // The lost device is open again; the same document carries on.
  kDeviceBack,
  // The document was emptied for the next protocol and its views have it. `first`: the
  // program's first document; `goingOnline`: the one the program goes online with;
  // `afterProtocol`: the one an end of protocol asked for, made while filing goes on.
  kNewDocument,
  // A protocol's file is named and its header written. `protocol` (1..15) and `text` its two
  // characters in the first line ("05"), `format`, `path`, `name` (the file's event name,
  // "05/05052100.TXT").
  kProtocolStarted,
  // A first line that started no protocol (no number, no format, no file).
  kProtocolNotStarted,
  // The protocol at `path` (`name`) ended; its lines are written or known lost.
  kProtocolFinished,
  // A line handled by the document: `text` as received; `filed` when the protocol's writer had
  // it, with its `result`; `path` the protocol's file, `name` its event name when the result
  // is an error.
  kLineFiled,
  // A damaged character: `text` is the marker ("<CE-8>"), `name` the file's event name.
  kTransmissionError,
  // A file that waited to be made was made under another name than the one chosen for it:
  // another program on the same data folder had made a file of that name meanwhile, and the
  // lines went to `path` (`name`) instead; `text` the event name of the name chosen, `oldValue`
  // its path.
  kOutputMoved,
  // Lines for `path` wait for the disk (`error` the errno, `lines` waiting).
  kOutputFaultStarted,
  // `path` was written again; `lines` lines for it had not fit the backlog.
  kOutputFaultEnded,
  // `lines` lines queued for `path` were lost (`error`).
  kOutputLost,
  // Lines still waiting at a stop: `lines` for `path` that did not fit the backlog are lost.
  kBacklogDropped,
  // The loss of `path` (`name`) is over (the file was written again, a new protocol started, or
  // the program stops): `lines` lines were lost since it began, the last to `error`.
  kOutputLossEnded,
  // Lines still waiting at Offline or a stop were saved beside the profile: `lines` for `path`
  // (`name`) in the file `text`.
  kBacklogSaved,
  // A disk call for `path` (`name`) has not answered for 10 s; `lines` lines wait. `text` is
  // what the user is told ("Output stalled: ...").
  kOutputStalled,
  // That call answered; `lines` lines wait. `text` is what the user is told ("Output answered:
  // /data/05/05122400.TXT after 183 s; 5,904 lines waiting").
  kOutputAnswered,
  // The faults that last, as they are shown: `text` ("" when none is left); `changed` when a
  // fault began or ended rather than only its figures.
  kFaultsChanged,
  // Lines or log entries wait for the disk (`waiting`), or nothing waits any more.
  kBacklogChanged,
  // The event log's state changed (an entry waits, or the log is written again).
  kLogStateChanged,
  // After a power failure the program goes online and continues the interrupted file.
  kPowerFailRecovery,
  // A setting changed: [`section`] `key` from `oldValue` to `newValue`, as the profile holds
  // them.
  kSettingChanged,
  // In the middle of a protocol no line came for [Watch] SilentMinutes: `protocol` and `text`
  // (its two characters), `path` its file, `when` the time of its last line ("14:02"). Told
  // once (app/CounterWatch); the silence lasts until kCounterResumed, or until the protocol is
  // left without a line (kOffline, kNewDocument), which tells no kCounterResumed.
  kCounterSilent,
  // The first line after kCounterSilent: `protocol`, `text`, `path`.
  kCounterResumed,
  // Online with no protocol at all for [Watch] IdleHours: `when` the time since which. Told
  // once; it lasts until the next kProtocolStarted or kOffline.
  kCounterIdle,
  // An event-log entry was written (`text` the entry without its padding).
  kLogEntryWritten,
  // `lines` entries were deleted from the event log (the viewer's Delete); `text` the text of
  // the first of them in the log, `lastText` of the last.
  kLogEntriesDeleted,
  // The program stops: its exit status in `error` (told last, by ExitInstance).
  kStopped,
};

// The texts are views: they hold while the event is delivered, and a listener that keeps one
// copies it.
struct ProgramEvent {
  explicit ProgramEvent(EventKind what) : kind(what) {}

  EventKind kind;
  std::string_view path;
  std::string_view name;
  std::string_view text;
  std::string_view when;
  int protocol = 0;
  int format = 0;
  int error = 0;
  std::uint64_t lines = 0;
  LineResult result = LineResult::kHandled;
  bool filed = false;  // kLineFiled: a writer had the line
  bool first = false;
  bool goingOnline = false;
  bool afterProtocol = false;
  bool changed = false;
  bool waiting = false;
  std::string_view section;
  std::string_view key;
  std::string_view oldValue;
  std::string_view newValue;
  std::string_view lastText;
};

class IProgramObserver {
 public:
  virtual ~IProgramObserver() = default;
  virtual void OnEvent(const ProgramEvent& event) = 0;
};

// The publisher. Subscribing and unsubscribing during a delivery is allowed: a listener added
// then hears the next event, one removed hears no more. A listener is subscribed once.
class ProgramEvents {
 public:
  void Subscribe(IProgramObserver* observer);
  void Unsubscribe(IProgramObserver* observer);
  void Publish(const ProgramEvent& event);

 private:
  std::vector<IProgramObserver*> m_observers;
  int m_nDepth = 0;  // deliveries running (a listener may publish)
};

// A listener made of a function, for glue that needs no class of its own. It subscribes for as
// long as it lives.
template <typename F>
class EventListener final : public IProgramObserver {
 public:
  EventListener(ProgramEvents& events, F onEvent) : m_events(events), m_onEvent(std::move(onEvent)) {
    m_events.Subscribe(this);
  }
  ~EventListener() override { m_events.Unsubscribe(this); }
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;
  void OnEvent(const ProgramEvent& event) override { m_onEvent(event); }

 private:
  ProgramEvents& m_events;
  F m_onEvent;
};

/*
 * Turns program events into journal entries with a readable message and fields that can be
 * searched. A table gives each event its name, message id and severity, and a switch words the
 * message. The protocol and file of the last start are remembered between events, because later
 * ones such as a lost device are given them from that memory. Events must therefore arrive in the
 * order they happened. Entries go only to the journal, with no fallback to standard error.
 */
#include "capture/JournalEvents.h"

#include <cstring>

#include "app/CQuorvixApp.h"
#include "eventlog/LogFormat.h"

// Built at the first call and shared afterwards. Names and ids are what journal searches match on,
// so changing one makes existing searches miss new entries.
const std::vector<JournalEvents::Kind>& JournalEvents::Kinds() {
  static const std::vector<Kind> kinds = {
      {EventKind::kOnline, "online", "4a934c8d5a7c4cab977fcdab8fcb1f73", Severity::kInfo},
      {EventKind::kOffline, "offline", "75ff9db4e4d7479f91123b8cf62f132b", Severity::kInfo},
      {EventKind::kDeviceLost, "device-lost", "8c9311e3048c407e80c4d5b1b1c59684", Severity::kWarning},
      {EventKind::kDeviceBack, "device-back", "a8cff2e869c7462a89f31cbc2fd4901d", Severity::kInfo},
      {EventKind::kProtocolStarted, "protocol-started", "9e4badd1d15c4f4fbf643fa4cba81a01", Severity::kInfo},
      {EventKind::kProtocolFinished, "protocol-finished", "9ed3cedb8d2344d580d9b410a08de002",
       Severity::kInfo},
      {EventKind::kOutputFaultStarted, "output-fault", "bb2b8182937e4a4695fceba715ad906d", Severity::kError},
      {EventKind::kOutputFaultEnded, "output-resumed", "f0dc0466cd584fb68543dc337434427a", Severity::kInfo},
      {EventKind::kTransmissionError, "transmission-error", "200a6ffda2ad4dbc873994d21bd5fb22",
       Severity::kWarning},
      {EventKind::kCounterSilent, "counter-silent", "31ca405241d3413ca8cefa53c7594d23", Severity::kWarning},
      {EventKind::kCounterResumed, "counter-resumed", "f1b4cc4b279f460ba0759fec1b26e7dc", Severity::kInfo},
      {EventKind::kCounterIdle, "counter-idle", "9bf39c223f324a7b81c3876739d898c9", Severity::kWarning},
      {EventKind::kPowerFailRecovery, "recovery", "a65f688b7d4a4dde8c9c911b2d9f4851", Severity::kWarning},
  };
  return kinds;
}

JournalEvents::JournalEvents(std::function<std::string()> device)
    : m_fnDevice(std::move(device)) {}

std::unique_ptr<JournalEvents> JournalEvents::ForJournal(CQuorvixApp& app, CaptureOutput& out) {
  // Without a journal there is no object and no subscription, so callers must expect null.
  if (!out.ToJournal()) return nullptr;
  // The device text is asked for at each event that names it, not stored here. The reference means
  // `app` must outlive this object.
  auto journal = std::make_unique<JournalEvents>([&app] { return app.DeviceText(); });
  journal->m_pEvents = &app.Events();
  journal->m_pOut = &out;
  // Subscribing comes last, so that an event arriving at once finds the output pointer set.
  app.Events().Subscribe(journal.get());
  return journal;
}

JournalEvents::~JournalEvents() {
  // The event source is still used here, so it must be alive when this object is destroyed.
  if (m_pEvents != nullptr) m_pEvents->Unsubscribe(this);
}

std::optional<JournalEvents::Entry> JournalEvents::EntryOf(const ProgramEvent& event) {
  const Kind* kind = nullptr;
  for (const Kind& k : Kinds()) {
    if (k.event == event.kind) kind = &k;
  }
  // A kind without a row in the table gives no entry and leaves the remembered protocol and file
  // alone.
  if (kind == nullptr) return std::nullopt;

  Entry entry;
  entry.severity = kind->severity;
  std::string protocol;
  // Starts as the event's own path; some cases below replace it with the remembered one. Whatever
  // both variables hold at the end becomes the entry's fields.
  std::string path(event.path);
  // A kind added to the table needs a case here too, or its entry goes out with an empty message.
  switch (event.kind) {
    case EventKind::kOnline:
      entry.message = "Online: " + m_fnDevice();
      break;
    case EventKind::kOffline:
      entry.message = "Offline";
      // Forgotten here so that a later device or transmission event is not tied to a file from
      // before going offline.
      m_protocol.clear();
      m_path.clear();
      break;
    case EventKind::kDeviceLost:
      entry.message = "Device lost: " + m_fnDevice() + "; reopening every second";
      // The memory is read but not cleared, so the entry for the device's return names the same
      // protocol and file.
      protocol = m_protocol;
      path = m_path;
      break;
    case EventKind::kDeviceBack:
      entry.message = "Device back: " + m_fnDevice();
      protocol = m_protocol;
      path = m_path;
      break;
    case EventKind::kProtocolStarted:
      // Set in both places: the member for later events, the local for this entry's fields.
      m_protocol = protocol = std::string(event.text);
      m_path = path;
      entry.message = "Protocol " + protocol + " started: filing into " + path;
      break;
    case EventKind::kProtocolFinished:
      // Copied before the member is cleared below, or the message and field would lose the
      // protocol. The path is the event's own.
      protocol = m_protocol;
      entry.message = "Protocol " + protocol + " finished: " + path;
      m_protocol.clear();
      m_path.clear();
      break;
    case EventKind::kOutputFaultStarted:
      entry.message = "Output error in " + path + ": " + std::strerror(event.error) + "; " +
                      std::to_string(event.lines) + (event.lines == 1 ? " line" : " lines") + " waiting";
      // The fault may concern another file than the current protocol's; then the entry names the
      // file but no protocol.
      if (path == m_path) protocol = m_protocol;
      break;
    case EventKind::kOutputFaultEnded:
      entry.message = "Output resumed in " + path;
      // A count of 0 adds nothing; a count of 1 adds "; 1 line had not fit the backlog".
      if (event.lines > 0) {
        entry.message += "; " + std::to_string(event.lines) + (event.lines == 1 ? " line" : " lines") +
                         " had not fit the backlog";
      }
      if (path == m_path) protocol = m_protocol;
      break;
    case EventKind::kTransmissionError:
      entry.message = "Transmission error " + std::string(event.text);
      protocol = m_protocol;
      path = m_path;
      // With no protocol running there is no remembered file, so both the " in ..." part and the
      // file field are left out.
      if (!path.empty()) entry.message += " in " + path;
      break;
    case EventKind::kCounterSilent:
      // The protocol comes from the event here, and the remembered one is neither used nor
      // changed.
      protocol = std::string(event.text);
      entry.message = logformat::CounterSilentText(event.when, protocol);
      break;
    case EventKind::kCounterResumed:
      protocol = std::string(event.text);
      entry.message = logformat::EventText(logCounterResumed) + protocol;
      break;
    case EventKind::kCounterIdle:
      entry.message = "No protocol since " + std::string(event.when);
      break;
    case EventKind::kPowerFailRecovery:
      entry.message = "Recovery after a power failure: going online to continue the interrupted file";
      break;
    default:
      break;
  }
  entry.fields.push_back(std::string("QUORVIX_EVENT=") + kind->name);
  entry.fields.push_back(std::string("MESSAGE_ID=") + kind->messageId);
  // Empty values are left out, so a search for the field finds only entries that have a protocol.
  if (!protocol.empty()) entry.fields.push_back("QUORVIX_PROTOCOL=" + protocol);
  if (!path.empty()) entry.fields.push_back("QUORVIX_FILE=" + path);
  return entry;
}

void JournalEvents::OnEvent(const ProgramEvent& event) {
  // Returns before EntryOf, so without an output the remembered protocol and file do not change
  // either.
  if (m_pOut == nullptr) return;
  if (const std::optional<Entry> entry = EntryOf(event))
    m_pOut->JournalEntry(entry->severity, entry->message, entry->fields);
}

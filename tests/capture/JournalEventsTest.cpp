// The journal entries of the events: their message, QUORVIX_EVENT, MESSAGE_ID and the protocol
// and file they name; and the catalog that explains each id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture/JournalEvents.h"

namespace {

constexpr const char* kFile = "/data/05/05122400.TXT";

ProgramEvent Event(EventKind kind) { return ProgramEvent(kind); }
// The event that opens a protocol. It carries both the full path and the short name; the entry is
// expected to show the full path. Later events in the table lean on what the journal remembers
// from this one.
ProgramEvent Started() {
  ProgramEvent event(EventKind::kProtocolStarted);
  event.text = "05";
  event.protocol = 5;
  event.path = kFile;
  event.name = "05/05122400.TXT";
  return event;
}
// Sets neither text nor protocol number. The finish built this way is still expected to read
// "Protocol 05 finished", so the 05 has to come from the earlier Started() event. The name is
// fixed, even where the path is that of another file.
ProgramEvent WithPath(EventKind kind, const char* path) {
  ProgramEvent event(kind);
  event.path = path;
  event.name = "05/05122400.TXT";
  return event;
}

// A name that is not among the kinds gives an empty id, which turns the expectation into a bare
// "MESSAGE_ID=". The ids are looked up rather than spelled out; their form is checked in the
// catalog test.
std::string IdOf(const char* event) {
  for (const JournalEvents::Kind& kind : JournalEvents::Kinds()) {
    if (std::string(kind.name) == event) return kind.messageId;
  }
  return "";
}

TEST(JournalEventsTest, EachEventIsAnEntryWithItsFields) {
  ProgramEvent fault = WithPath(EventKind::kOutputFaultStarted, kFile);
  fault.error = 28;  // ENOSPC
  fault.lines = 3;
  // The same count reads differently by kind: here it is the lines that had not fit the backlog,
  // in a fault the lines waiting.
  ProgramEvent resumed = WithPath(EventKind::kOutputFaultEnded, kFile);
  resumed.lines = 1;
  // Has a name but no path, yet the message is expected to say "/data/05/05122400.TXT": the full
  // path comes from the running protocol.
  ProgramEvent damaged(EventKind::kTransmissionError);
  damaged.text = "<CE-8>";
  damaged.name = "05/05122400.TXT";
  ProgramEvent silent = WithPath(EventKind::kCounterSilent, kFile);
  silent.text = "05";
  silent.when = "14:02";
  ProgramEvent back = WithPath(EventKind::kCounterResumed, kFile);
  back.text = "05";
  // Told while protocol 05 is still known, and expected without its fields: a running protocol is
  // not stamped on whatever entry is made. The recovery after a power failure is expected to
  // behave the same way.
  ProgramEvent idle(EventKind::kCounterIdle);
  idle.when = "09:30";
  // A fault in a file that is not the running protocol's. The entry names that file but has no
  // QUORVIX_PROTOCOL, as 05 would be wrong for it. Its single line also checks the singular "1
  // line waiting".
  ProgramEvent other = WithPath(EventKind::kOutputFaultStarted, "/data/07/07122400.TXT");
  other.error = 30;  // EROFS
  other.lines = 1;

  struct Case {
    ProgramEvent event;
    Severity severity;
    const char* message;
    std::vector<std::string> fields;  // after QUORVIX_EVENT and MESSAGE_ID
    // Serves as the trace, as the value of QUORVIX_EVENT and as the key for IdOf(). Two cases
    // share output-fault, so it does not identify a case.
    const char* name;
  };
  // In a protocol (Started() first): the entries of what comes then.
  const Case cases[] = {
      {Event(EventKind::kOnline), Severity::kInfo, "Online: /dev/ttyUSB0 9600 7E1", {}, "online"},
      {Started(),
       Severity::kInfo,
       "Protocol 05 started: filing into /data/05/05122400.TXT",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "protocol-started"},
      {WithPath(EventKind::kProtocolFinished, kFile),
       Severity::kInfo,
       "Protocol 05 finished: /data/05/05122400.TXT",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "protocol-finished"},
      {Event(EventKind::kDeviceLost),
       Severity::kWarning,
       "Device lost: /dev/ttyUSB0 9600 7E1; reopening every second",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "device-lost"},
      {Event(EventKind::kDeviceBack),
       Severity::kInfo,
       "Device back: /dev/ttyUSB0 9600 7E1",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "device-back"},
      {fault,
       Severity::kError,
       "Output error in /data/05/05122400.TXT: No space left on device; 3 lines waiting",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "output-fault"},
      {other,
       Severity::kError,
       "Output error in /data/07/07122400.TXT: Read-only file system; 1 line waiting",
       {"QUORVIX_FILE=/data/07/07122400.TXT"},
       "output-fault"},
      {resumed,
       Severity::kInfo,
       "Output resumed in /data/05/05122400.TXT; 1 line had not fit the backlog",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "output-resumed"},
      {damaged,
       Severity::kWarning,
       "Transmission error <CE-8> in /data/05/05122400.TXT",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "transmission-error"},
      {silent,
       Severity::kWarning,
       "Counter silent since 14:02 in protocol 05",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "counter-silent"},
      {back,
       Severity::kInfo,
       "Counter resumed in protocol 05",
       {"QUORVIX_PROTOCOL=05", std::string("QUORVIX_FILE=") + kFile},
       "counter-resumed"},
      {idle, Severity::kWarning, "No protocol since 09:30", {}, "counter-idle"},
      {Event(EventKind::kPowerFailRecovery),
       Severity::kWarning,
       "Recovery after a power failure: going online to continue the interrupted file",
       {},
       "recovery"},
      {Event(EventKind::kOffline), Severity::kInfo, "Offline", {}, "offline"},
  };
  // Told in this order to one listener: the protocol stays known from its start to its
  // end (the finish, then Offline, come last and forget it).
  JournalEvents journal([] { return std::string("/dev/ttyUSB0 9600 7E1"); });
  std::vector<const Case*> order;
  for (const Case& c : cases) order.push_back(&c);
  // The partition has to be stable: the table puts Started() before the events that need its
  // protocol, and the finish before Offline. An ordinary partition may shuffle both groups, and
  // the one journal would then know the wrong protocol when an event arrives.
  std::stable_partition(order.begin(), order.end(), [](const Case* c) {
    return c->event.kind != EventKind::kProtocolFinished && c->event.kind != EventKind::kOffline;
  });
  for (const Case* c : order) {
    SCOPED_TRACE(c->name);
    const auto entry = journal.EntryOf(c->event);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->severity, c->severity);
    EXPECT_EQ(entry->message, c->message);
    std::vector<std::string> expected = {std::string("QUORVIX_EVENT=") + c->name,
                                         "MESSAGE_ID=" + IdOf(c->name)};
    expected.insert(expected.end(), c->fields.begin(), c->fields.end());
    // Whole vectors are compared, so a surplus field or another order fails too: event, id, then
    // protocol and file where they apply.
    EXPECT_EQ(entry->fields, expected);
  }
}

TEST(JournalEventsTest, AfterTheProtocolItsFieldsAreNotCarriedOn) {
  JournalEvents journal([] { return std::string("/dev/ttyUSB0 9600 7E1"); });
  (void)journal.EntryOf(Started());
  (void)journal.EntryOf(WithPath(EventKind::kProtocolFinished, kFile));
  // In the table above the same event carries protocol 05 and its file; after the finish just the
  // event and its id remain.
  const auto lost = journal.EntryOf(Event(EventKind::kDeviceLost));
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->fields,
            (std::vector<std::string>{"QUORVIX_EVENT=device-lost", "MESSAGE_ID=" + IdOf("device-lost")}));
}

TEST(JournalEventsTest, EventsOfNoInterestMakeNoEntry) {
  JournalEvents journal([] { return std::string(); });
  for (const EventKind kind :
       {EventKind::kStarted, EventKind::kLineFiled, EventKind::kNewDocument, EventKind::kFaultsChanged,
        EventKind::kBacklogChanged, EventKind::kLogEntryWritten, EventKind::kSettingChanged,
        EventKind::kPortClosed}) {
    EXPECT_FALSE(journal.EntryOf(ProgramEvent(kind)).has_value()) << static_cast<int>(kind);
  }
}

// Every id is 128 bits in lower-case hexadecimal, told once, and the catalog explains each id
// with a subject, and no other id.
TEST(JournalEventsTest, TheCatalogExplainsEveryIdAndNoOther) {
  std::set<std::string> ids;
  std::set<std::string> names;
  for (const JournalEvents::Kind& kind : JournalEvents::Kinds()) {
    const std::string id = kind.messageId;
    EXPECT_EQ(id.size(), 32u) << id;
    // isxdigit also accepts A to F, hence the second check. The casts matter: passing a negative
    // char to these functions is undefined behaviour.
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c));
    })) << id;
    EXPECT_TRUE(ids.insert(id).second) << "twice: " << id;
    EXPECT_TRUE(names.insert(kind.name).second) << "twice: " << kind.name;
  }
  std::ifstream catalog(QUORVIX_CATALOG);
  // Without this stop an unopened catalog would yield no lines, and the comparison at the end
  // would wrongly blame the ids.
  ASSERT_TRUE(catalog) << QUORVIX_CATALOG;
  std::set<std::string> explained;
  std::string line;
  std::string current;
  // True at the start because no entry precedes the first "-- " line. Such a line checks that the
  // entry before it had its subject, then sets this to false for its own.
  bool subject = true;
  while (std::getline(catalog, line)) {
    // rfind with position 0 matches at the start of the line alone. The whole rest of the line is
    // taken as the id, so any text after the id would make the sets differ.
    if (line.rfind("-- ", 0) == 0) {
      EXPECT_TRUE(subject) << "no Subject: for " << current;
      current = line.substr(3);
      EXPECT_TRUE(explained.insert(current).second) << "twice in the catalog: " << current;
      subject = false;
    } else if (line.rfind("Subject: ", 0) == 0) {
      subject = true;
    }
  }
  // The last entry has no "-- " line after it to check its subject, so that is done here.
  EXPECT_TRUE(subject) << "no Subject: for " << current;
  EXPECT_EQ(explained, ids);
}

}  // namespace

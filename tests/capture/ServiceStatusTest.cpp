// The line systemd shows of the service: what each state and event makes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/ServiceStatus.h"

namespace {

constexpr const char* kDevice = "/dev/ttyUSB0 9600 7E1";
// The shape of a failed opening: a labelled device line, then a reason line. The status is
// expected to keep the reason without its label, its full stop or the line feed.
constexpr const char* kMissing =
    "Device: /dev/ttyUSB0\nReason: it does not exist (No such file or directory).\n";

// The path is absolute, while the status line is expected to show the bare file name,
// 05122400.TXT, without its directories.
ProgramEvent Started() {
  ProgramEvent event(EventKind::kProtocolStarted);
  event.text = "05";
  event.path = "/data/05/05122400.TXT";
  event.name = "05/05122400.TXT";
  return event;
}
// A filed line moves the "last line" time. Its text does not show in the status; the time comes
// from the clock value passed along with the event.
ProgramEvent Filed() {
  ProgramEvent event(EventKind::kLineFiled);
  event.text = "05,1,001,1,100,2";
  event.filed = true;
  return event;
}
// Carries the complete fault text, not an addition to it: a later event with an empty text ends
// the fault. A line feed inside the text is expected to come out as "; ", which keeps the status
// on one line.
ProgramEvent Faults(const char* text) {
  ProgramEvent event(EventKind::kFaultsChanged);
  event.text = text;
  event.changed = true;
  return event;
}
ProgramEvent Silent() {
  ProgramEvent event(EventKind::kCounterSilent);
  event.text = "05";
  event.protocol = 5;
  event.when = "14:02";
  event.path = "/data/05/05122400.TXT";
  return event;
}
ProgramEvent Idle() {
  ProgramEvent event(EventKind::kCounterIdle);
  event.when = "09:30";
  return event;
}

// One call of OnEvent. Steps within a protocol pass an empty device, and the status still names
// the device, so it has to be remembered from the event that gave it.
struct Step {
  ProgramEvent event;
  const char* device;
  int second;
};

TEST(ServiceStatusTest, EachStateAndWhatIsFiledReadAsOneLine) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* expected;
    bool ready;
  };
  // The order of the parts is fixed: device state, protocol, last line, silence. A lost device
  // keeps both the protocol and readiness; going offline drops the protocol and readiness
  // together. A new protocol ends the "no protocol since" part, and a resumed counter removes the
  // silence but leaves the protocol.
  const Case cases[] = {
      {"nothing yet", {}, "starting", false},
      {"online", {{ProgramEvent(EventKind::kOnline), kDevice, 0}}, "online /dev/ttyUSB0 9600 7E1", true},
      {"filing",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0}, {Started(), "", 0}, {Filed(), "", 11}},
       "online /dev/ttyUSB0 9600 7E1; protocol 05 into 05122400.TXT; last line 14:02:11",
       true},
      {"filed",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {Started(), "", 0},
        {Filed(), "", 11},
        {ProgramEvent(EventKind::kProtocolFinished), "", 19}},
       "online /dev/ttyUSB0 9600 7E1; protocol 05 filed into 05122400.TXT; last line 14:02:11",
       true},
      {"device lost in a protocol",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {Started(), "", 0},
        {ProgramEvent(EventKind::kDeviceLost), kDevice, 0}},
       "device lost /dev/ttyUSB0 9600 7E1, reopening every second; protocol 05 into 05122400.TXT",
       true},
      {"device back",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {ProgramEvent(EventKind::kDeviceLost), kDevice, 0},
        {ProgramEvent(EventKind::kDeviceBack), kDevice, 0}},
       "online /dev/ttyUSB0 9600 7E1",
       true},
      {"an output fault, of two lines",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {Faults("Output error in /data/05/05122400.TXT: No space left on device; 3 lines waiting\nEvent log "
                "waits"),
         "", 0}},
       "online /dev/ttyUSB0 9600 7E1; Output error in /data/05/05122400.TXT: No space left on device; 3 "
       "lines "
       "waiting; Event log waits",
       true},
      {"the fault is over",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {Faults("Output error in x"), "", 0},
        {Faults(""), "", 0}},
       "online /dev/ttyUSB0 9600 7E1",
       true},
      {"a silent counter",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {Started(), "", 0},
        {Filed(), "", 11},
        {Silent(), "", 0}},
       "online /dev/ttyUSB0 9600 7E1; protocol 05 into 05122400.TXT; last line 14:02:11; counter silent "
       "since "
       "14:02 in protocol 05",
       true},
      {"the counter resumed",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {Started(), "", 0},
        {Silent(), "", 0},
        {ProgramEvent(EventKind::kCounterResumed), "", 0},
        {Filed(), "", 12}},
       "online /dev/ttyUSB0 9600 7E1; protocol 05 into 05122400.TXT; last line 14:02:12",
       true},
      {"no protocol for hours, then one",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0}, {Idle(), "", 0}},
       "online /dev/ttyUSB0 9600 7E1; no protocol since 09:30",
       true},
      {"an idle counter starts a protocol",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0}, {Idle(), "", 0}, {Started(), "", 0}},
       "online /dev/ttyUSB0 9600 7E1; protocol 05 into 05122400.TXT",
       true},
      {"offline",
       {{ProgramEvent(EventKind::kOnline), kDevice, 0},
        {Started(), "", 0},
        {ProgramEvent(EventKind::kOffline), "", 0}},
       "offline",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh status for each case, since the text builds up over the steps and would otherwise
    // carry a protocol or fault into the next case.
    ServiceStatus status;
    for (const Step& step : c.steps) {
      LocalTime now;
      now.hour = 14;
      now.minute = 2;
      now.second = step.second;
      status.OnEvent(step.event, step.device, now);
    }
    EXPECT_EQ(status.Text(), c.expected);
    EXPECT_EQ(status.IsReady(), c.ready);
  }
}

TEST(ServiceStatusTest, WaitingForTheDeviceSaysWhyAndOnlineEndsIt) {
  ServiceStatus status;
  status.SetWaiting(kDevice, kMissing);
  EXPECT_EQ(status.Text(),
            "waiting for /dev/ttyUSB0 9600 7E1: it does not exist (No such file or directory); retrying "
            "every second");
  // Waiting counts as ready although no device has been opened; of the states tested in this file,
  // starting and offline are the ones that do not.
  EXPECT_TRUE(status.IsReady());
  // No line starts with "Reason: ", so the first line is used whole, label included, and the
  // second is dropped.
  status.SetWaiting(kDevice, "Device: /dev/ttyUSB0\nsomething else");
  EXPECT_EQ(status.Text(), "waiting for /dev/ttyUSB0 9600 7E1: Device: /dev/ttyUSB0; retrying every second")
      << "without a reason, the first line";
  // Coming online replaces the waiting text completely; neither the reason nor the retry note may
  // linger.
  status.OnEvent(ProgramEvent(EventKind::kOnline), kDevice, LocalTime{});
  EXPECT_EQ(status.Text(), "online /dev/ttyUSB0 9600 7E1");
}

TEST(ServiceStatusTest, StoppingStaysWhateverComesAfter) {
  ServiceStatus status;
  status.OnEvent(ProgramEvent(EventKind::kOnline), kDevice, LocalTime{});
  // From here the text is frozen. The offline event would otherwise give "offline", and the wait
  // after it "waiting for ...", the two things that can still arrive while the service goes down.
  status.SetStopping();
  status.OnEvent(ProgramEvent(EventKind::kOffline), "", LocalTime{});
  status.SetWaiting(kDevice, kMissing);
  EXPECT_EQ(status.Text(), "stopping");
}

}  // namespace

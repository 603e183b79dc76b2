#pragma once

#include <string>
#include <string_view>

#include "events/ProgramEvents.h"
#include "platform/Clock.h"

// The one line systemd shows of the service (`systemctl status`, the STATUS= of sd_notify),
// worked out from the events as they come:
//   starting
//   waiting for /dev/ttyUSB0 9600 7E1: it does not exist (No such file or directory); retrying every second
//   online /dev/ttyUSB0 9600 7E1; protocol 05 into 05122400.TXT; last line 14:02:11
//   online /dev/ttyUSB0 9600 7E1; protocol 05 filed into 05122400.TXT; last line 14:02:19
//   device lost /dev/ttyUSB0 9600 7E1, reopening every second; protocol 05 into ...
//   online ...; counter silent since 14:02 in protocol 05    (or: no protocol since 14:02)
//   online ...; Output error in /data/05/05122400.TXT: No space left on device; 3 lines waiting
//   offline
//   stopping
// The device is CQuorvixApp::DeviceText(), the device and its mode ("/dev/ttyUSB0 9600 7E1").
class ServiceStatus {
 public:
  // `now` is the time of the event (the last line's time is taken from it).
  void OnEvent(const ProgramEvent& event, std::string_view device, const LocalTime& now);
  // The port cannot be opened and is retried every second; `details` are the message's
  // details ("Device: ...\nReason: it does not exist (...).").
  void SetWaiting(std::string_view device, std::string_view details);
  void SetStopping();

  [[nodiscard]] std::string Text() const;
  // Online or waiting for the device: the service has started.
  [[nodiscard]] bool IsReady() const {
    return m_state == State::kOnline || m_state == State::kWaiting || m_state == State::kDeviceLost;
  }

 private:
  enum class State { kStarting, kWaiting, kOnline, kDeviceLost, kOffline, kStopping };

  State m_state = State::kStarting;
  std::string m_device;    // "/dev/ttyUSB0 9600 7E1"
  std::string m_reason;    // why the port is retried
  std::string m_protocol;  // "05" of the protocol being filed or last filed
  std::string m_file;      // its file name
  bool m_bInProtocol = false;
  std::string m_lastLine;  // "14:02:11"
  std::string m_silence;   // "counter silent since 14:02 in protocol 05"
  std::string m_fault;     // the faults that last
};

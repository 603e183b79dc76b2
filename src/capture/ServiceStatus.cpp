/*
 * Keeps the latest facts from the program's events and composes the status line from them.
 * OnEvent(), SetWaiting() and SetStopping() only change fields; Text() only reads them, so it can
 * be called at any time and as often as wanted. The state gives the head of the line and decides
 * which remembered facts follow it. Stopping is final: whatever is reported afterwards is ignored.
 */
#include "capture/ServiceStatus.h"

#include <cstdio>

#include "eventlog/LogFormat.h"
#include "platform/FileSystem.h"

namespace {

// The "Reason: ..." line of the details without its full stop; else the first line.
std::string ReasonOf(std::string_view details) {
  constexpr std::string_view kReason = "Reason: ";
  // The fallback when no line starts with "Reason: ". Without a line break find() gives npos, and
  // substr() takes the whole text.
  std::string_view line = details.substr(0, details.find('\n'));
  for (std::size_t at = 0; at < details.size();) {
    const std::size_t end = details.find('\n', at);
    const std::string_view candidate = details.substr(at, end == std::string_view::npos ? end : end - at);
    if (candidate.substr(0, kReason.size()) == kReason) {
      line = candidate.substr(kReason.size());
      break;
    }
    // The last line has no break after it. When the text ends in a break, `at` reaches the size
    // and the loop condition ends the search.
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (!line.empty() && line.back() == '.') line.remove_suffix(1);
  return std::string(line);
}

std::string TimeText(const LocalTime& t) {
  // "14:02:11" takes 9 bytes with its terminator; snprintf() would cut anything longer than the
  // buffer.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

}  // namespace

void ServiceStatus::OnEvent(const ProgramEvent& event, std::string_view device, const LocalTime& now) {
  // Keeps an offline event that follows the stop from replacing "stopping".
  if (m_state == State::kStopping) return;
  switch (event.kind) {
    case EventKind::kOnline:
    case EventKind::kDeviceBack:
      m_state = State::kOnline;
      m_device = device;
      m_reason.clear();
      break;
    case EventKind::kDeviceLost:
      // The protocol fields stay as they are, so the line still names the protocol that was being
      // filed when the device went.
      m_state = State::kDeviceLost;
      m_device = device;
      break;
    case EventKind::kOffline:
      // File and last line are kept: after the next kOnline the line names the last protocol
      // again, now as "filed into".
      m_state = State::kOffline;
      m_bInProtocol = false;
      m_silence.clear();
      break;
    case EventKind::kProtocolStarted:
      m_protocol = std::string(event.text);
      m_file = std::string(FileNameOf(event.path));
      m_bInProtocol = true;
      m_silence.clear();
      break;
    case EventKind::kProtocolFinished:
      m_bInProtocol = false;
      m_silence.clear();
      break;
    case EventKind::kLineFiled:
      m_lastLine = TimeText(now);
      break;
    case EventKind::kCounterSilent:
      // As the fault says it, in the middle of the line.
      m_silence = logformat::CounterSilentText(event.when, event.text);
      // Overwrites the first letter, so CounterSilentText() must give a text that is not empty and
      // begins with that letter as a capital.
      m_silence[0] = 'c';
      break;
    case EventKind::kCounterIdle:
      m_silence = "no protocol since " + std::string(event.when);
      break;
    case EventKind::kCounterResumed:
      m_silence.clear();
      break;
    case EventKind::kFaultsChanged:
      // One line: a fault of several lines is told with "; " between them.
      m_fault.clear();
      // "a\nb" becomes "a; b". An empty text leaves no fault, which is how a fault leaves the
      // line.
      for (const char c : event.text) {
        if (c == '\n') {
          m_fault += "; ";
        } else {
          m_fault += c;
        }
      }
      break;
    default:
      break;
  }
}

void ServiceStatus::SetWaiting(std::string_view device, std::string_view details) {
  if (m_state == State::kStopping) return;
  m_state = State::kWaiting;
  m_device = device;
  m_reason = ReasonOf(details);
}

void ServiceStatus::SetStopping() { m_state = State::kStopping; }

std::string ServiceStatus::Text() const {
  std::string text;
  switch (m_state) {
    case State::kStarting:
      // Returned at once, so no fault is added to "starting" or "stopping".
      return "starting";
    case State::kStopping:
      return "stopping";
    case State::kOffline:
      text = "offline";
      break;
    case State::kWaiting:
      text = "waiting for " + m_device;
      if (!m_reason.empty()) text += ": " + m_reason;
      text += "; retrying every second";
      break;
    case State::kOnline:
      text = "online " + m_device;
      break;
    case State::kDeviceLost:
      text = "device lost " + m_device + ", reopening every second";
      break;
  }
  if (m_state == State::kOnline || m_state == State::kDeviceLost) {
    // Empty until the first protocol starts; after that it always names the latest one.
    if (!m_file.empty()) {
      text += "; protocol " + m_protocol + (m_bInProtocol ? " into " : " filed into ") + m_file;
    }
    if (!m_lastLine.empty()) text += "; last line " + m_lastLine;
    if (!m_silence.empty()) text += "; " + m_silence;
  }
  // Outside the block above, so a lasting fault also shows while offline or waiting.
  if (!m_fault.empty()) text += "; " + m_fault;
  return text;
}

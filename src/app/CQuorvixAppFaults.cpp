// Faults that last and the backlog: the output queue's events become the program's events,
// the faults shown are told as they change, and lines still waiting at a stop are saved
// beside the profile.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "document/CQuorvixDoc.h"
#include "eventlog/LogFormat.h"
#include "output/OutputFileNames.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"

namespace {

// Zero and negative codes have no system text, so a failure without a usable error number reads
// "unknown error".
std::string Reason(int error) { return error > 0 ? std::strerror(error) : "unknown error"; }

std::string Lines(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// The waiting or lost part of a file of records (the raw archive): "2,048 bytes".
std::string Bytes(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so the places still to be split keep their index: "1234567" becomes
  // "1234,567" at 4 and "1,234,567" at 1. With three digits or fewer the loop does not run.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + (n == 1 ? " byte" : " bytes");
}

}  // namespace

// A failing log counts as backlog even when the output queue is empty.
bool CQuorvixApp::HasBacklog() const { return m_output.HasWaiting() || m_log.Fails(); }

// A deferred queue is left alone here; SaveBacklog lifts the deferral itself before its last
// flush. The log is retried either way.
void CQuorvixApp::RetryBacklog() {
  if (m_output.HasWaiting() && !m_output.IsDeferred()) (void)m_output.Flush();
  if (m_log.Fails()) m_log.Retry();
  NoteWaitingCount();  // a count held back within its second
}

namespace {

// An event of the output queue, about the file at `path`.
void TellOutput(ProgramEvents& events, EventKind kind, const std::string& path,
                const std::string& name, int error, std::uint64_t lines) {
  ProgramEvent event{kind};
  event.path = path;
  event.name = name;
  event.error = error;
  event.lines = lines;
  events.Publish(event);
}

}  // namespace

std::string CQuorvixApp::FileEventName(const std::string& path) const {
  return EventNameOf(path, RecoverFilePath(), FallbackName());
}

// This and the next handlers publish the single event; the standing fault text is rebuilt
// separately, when OnOutputChanged calls UpdateFaults.
void CQuorvixApp::OnOutputWaiting(const std::string& path, int error) {
  TellOutput(m_events, EventKind::kOutputFaultStarted, path, FileEventName(path), error, 0);
}

void CQuorvixApp::OnOutputResumed(const std::string& path, std::uint64_t dropped) {
  TellOutput(m_events, EventKind::kOutputFaultEnded, path, FileEventName(path), 0, dropped);
}

void CQuorvixApp::OnOutputLost(const std::string& path, int count, int error) {
  // A count of zero is no loss to tell, and a negative one would turn into a huge number in the
  // unsigned cast below.
  if (count > 0) {
    TellOutput(m_events, EventKind::kOutputLost, path, FileEventName(path), error,
               static_cast<std::uint64_t>(count));
  }
}

void CQuorvixApp::OnOutputChanged() { UpdateFaults(); }

void CQuorvixApp::OnLossEnded(const std::string& path, std::uint64_t lines, int error) {
  TellOutput(m_events, EventKind::kOutputLossEnded, path, FileEventName(path), error, lines);
}

void CQuorvixApp::OnWaitingFileMade(const std::string& chosen, const std::string& made,
                                     const std::string& fault) {
  // The document hears of the file even when it got the chosen name; the event and the fault below
  // are for a file that was made under another path.
  if (m_pDoc) m_pDoc->WaitingFileMade(chosen, made);
  if (made == chosen) return;
  const std::string name = FileEventName(made);
  const std::string chosenName = FileEventName(chosen);
  // The new place goes into path and name, the chosen one into oldValue and text.
  ProgramEvent moved{EventKind::kOutputMoved};
  moved.path = made;
  moved.name = name;
  moved.text = chosenName;
  moved.oldValue = chosen;
  m_events.Publish(moved);
  if (!fault.empty()) SetFallbackFault(fault);
}

// An empty reason clears the fault. The same reason again returns early, so repeated calls for one
// lasting fault do not rebuild the fault text.
void CQuorvixApp::SetFallbackFault(const std::string& reason) {
  if (reason == m_strFallbackFault) return;
  m_strFallbackFault = reason;
  UpdateFaults();
}

void CQuorvixApp::SetBadNumberFault(const std::string& number) {
  if (number == m_strBadNumber) return;
  m_strBadNumber = number;
  UpdateFaults();
}

void CQuorvixApp::NoteProfileWrite(bool bWritten) {
  int error = 0;
  if (!bWritten) {
    error = m_profile.LastError();
    // m_nProfileError uses 0 for "written", so a failed write that left no error number is kept as
    // -1. FaultText then leaves out the system's reason.
    if (error == 0) error = -1;
  }
  if (error == m_nProfileError) return;
  m_nProfileError = error;
  UpdateFaults();
}

// The first switch lets through the kinds the second one handles. A new kind has to be added to
// both, or it is dropped at one of the two defaults.
void CQuorvixApp::NoteCounterWatch(const ProgramEvent& event) {
  switch (event.kind) {
    case EventKind::kCounterSilent:
    case EventKind::kCounterResumed:
    case EventKind::kNewDocument:
    case EventKind::kCounterIdle:
    case EventKind::kProtocolStarted:
    case EventKind::kPortClosed:
    case EventKind::kOffline: break;
    default: return;  // every line comes by here: nothing is copied for it
  }
  // The new texts are built in copies so that they can be compared with the fields at the end;
  // UpdateFaults runs only if one of them really changed.
  std::string silent = m_strSilentFault;
  std::string idle = m_strIdleFault;
  switch (event.kind) {
    case EventKind::kCounterSilent:
      silent = logformat::CounterSilentText(event.when, event.text);
      break;
    case EventKind::kCounterResumed:
    // A resumed counter or a new document ends the silence but leaves the idle fault standing;
    // that one waits for a protocol to start or for the connection to end.
    case EventKind::kNewDocument: silent.clear(); break;
    case EventKind::kCounterIdle: {
      const int hours = m_watch.nIdleHours;
      idle = "Counter idle since " + std::string(event.when) + ": no protocol for " +
             std::to_string(hours) + (hours == 1 ? " hour" : " hours");
      break;
    }
    case EventKind::kProtocolStarted: idle.clear(); break;
    case EventKind::kPortClosed:
    case EventKind::kOffline:
      silent.clear();
      idle.clear();
      break;
    default: return;
  }
  // When kPortClosed is followed by kOffline, as in going offline, the second finds both texts
  // empty already and stops here.
  if (silent == m_strSilentFault && idle == m_strIdleFault) return;
  m_strSilentFault = std::move(silent);
  m_strIdleFault = std::move(idle);
  UpdateFaults();
}

namespace {

// A call the disk has not answered: told as the stall, not as an error of its own.
bool Unanswered(int error) { return error == ETIMEDOUT; }

// The lines that wait, the raw archive's records not counted.
std::uint64_t WaitingLinesOf(const COutputQueue& output) {
  std::uint64_t waiting = 0;
  for (const COutputQueue::Outage& outage : output.Outages()) {
    if (!outage.bRecords) waiting += outage.lines;
  }
  return waiting;
}

}  // namespace

void CQuorvixApp::TellStall(EventKind kind, const std::string& path, const std::string& text,
                            std::uint64_t waiting) {
  ProgramEvent stall{kind};
  const std::string name = FileEventName(path);
  stall.path = path;
  stall.name = name;
  stall.lines = waiting;
  stall.text = text;
  m_events.Publish(stall);
}

void CQuorvixApp::NoteOutputStalled(const std::string& path) {
  const std::uint64_t waiting = WaitingLinesOf(m_output);
  // A non-empty m_strStallFault is also the sign that a stall is on: UpdateFaults then keeps
  // raising m_nStallWaiting. The count inside the text stays the one from the start of the stall.
  m_strStallFault = "Output stalled: " + path + " has not answered for 10 s; " +
                    logformat::LinesText(waiting) + " waiting";
  m_nStallWaiting = waiting;
  TellStall(EventKind::kOutputStalled, path, m_strStallFault, waiting);
  UpdateFaults();
}

// The larger of the present count and the highest seen during the stall is told. If 8 lines waited
// and a retry has already written 6, max(2, 8) still reports 8.
void CQuorvixApp::NoteOutputAnswered(const std::string& path, long seconds) {
  // What waited when the disk answered: a retry or a new line may have written it since.
  const std::uint64_t waiting = std::max(WaitingLinesOf(m_output), m_nStallWaiting);
  // Cleared before the retry below, so that an UpdateFaults set off by it no longer takes the
  // stall for current.
  m_strStallFault.clear();
  m_nStallWaiting = 0;
  TellStall(EventKind::kOutputAnswered, path,
            "Output answered: " + path + " after " + std::to_string(seconds) + " s; " +
                logformat::LinesText(waiting) + " waiting",
            waiting);
  RetryBacklog();
  // Needed even if the retry had nothing to write: the stall's key and text have to leave the
  // faults shown.
  UpdateFaults();
}

// Builds the text from the present state in a fixed order, joined by " | ", and returns an empty
// string when nothing is wrong. UpdateFaults tests the same conditions for its keys, so a fault
// added here needs a key there as well.
std::string CQuorvixApp::FaultText() const {
  std::vector<std::string> parts;
  if (!m_strStallFault.empty()) parts.push_back(m_strStallFault);
  for (const COutputQueue::Outage& outage : m_output.Outages()) {
    if (Unanswered(outage.error)) continue;
    std::string text = "Output error in " + outage.path + ": " + Reason(outage.error) + "; " +
                       (outage.bRecords ? Bytes(outage.bytes) : Lines(outage.lines)) + " waiting";
    if (outage.dropped > 0) text += ", " + Lines(outage.dropped) + " lost (the backlog is full)";
    parts.push_back(std::move(text));
  }
  for (const COutputQueue::Loss& loss : m_output.Losses()) {
    parts.push_back("Output error in " + loss.path + ": " + Reason(loss.error) + "; " +
                    (loss.bRecords ? Bytes(loss.bytes) : Lines(loss.lines)) + " lost");
  }
  if (!m_strFallbackFault.empty()) {
    parts.push_back("Filing into " + FallbackName() + ": " + m_strFallbackFault);
  }
  if (!m_strBadNumber.empty()) {
    parts.push_back("Protocol number '" + m_strBadNumber + "' is not 1 to 15: filing into " +
                    FallbackName());
  }
  if (m_log.Fails() && !Unanswered(m_log.LogError())) parts.push_back(m_log.FaultText());
  if (m_nProfileError != 0 && !Unanswered(m_nProfileError)) {
    std::string text = "Profile " + m_profile.Path() + " cannot be written";
    // The stored -1 has no system text, so the sentence then ends at "cannot be written".
    if (m_nProfileError > 0) text += std::string(": ") + std::strerror(m_nProfileError);
    parts.push_back(std::move(text));
  }
  if (!m_strSilentFault.empty()) parts.push_back(m_strSilentFault);
  if (!m_strIdleFault.empty()) parts.push_back(m_strIdleFault);
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += " | ";
    text += part;
  }
  return text;
}

// The keys say which faults exist, the text says how they stand now. Both are compared with what
// was told last, so calling this again without a change publishes nothing.
void CQuorvixApp::UpdateFaults() {
  // While a stall is told nothing is written: what waits only grows until the disk answers.
  if (!m_strStallFault.empty()) m_nStallWaiting = std::max(m_nStallWaiting, WaitingLinesOf(m_output));
  std::vector<std::string> keys;
  if (!m_strStallFault.empty()) keys.push_back("stall");
  for (const COutputQueue::Outage& outage : m_output.Outages()) {
    if (Unanswered(outage.error)) continue;
    keys.push_back("wait " + outage.path);
    // The backlog is full: told once when its lines begin to be dropped.
    if (outage.dropped > 0) keys.push_back("full " + outage.path);
  }
  for (const COutputQueue::Loss& loss : m_output.Losses()) keys.push_back("lost " + loss.path);
  if (!m_strFallbackFault.empty()) keys.push_back("fallback " + m_strFallbackFault);
  if (!m_strBadNumber.empty()) keys.push_back("number " + m_strBadNumber);
  if (m_log.Fails() && !Unanswered(m_log.LogError())) keys.push_back("log");
  if (m_nProfileError != 0 && !Unanswered(m_nProfileError)) keys.push_back("profile");
  if (!m_strSilentFault.empty()) keys.push_back("silent");
  if (!m_strIdleFault.empty()) keys.push_back("idle");

  const std::string text = FaultText();
  // Without faults one event goes out, at the moment the last key disappears. With faults, a
  // changed text is enough: 3 waiting lines growing to 4 keeps the same keys but is told again.
  const bool tell = keys.empty() ? !m_faultKeys.empty()
                                 : keys != m_faultKeys || text != m_strFaultShown;
  ProgramEvent faults{EventKind::kFaultsChanged};
  // Compared before the keys are moved into the member below; it is false when just the wording or
  // a count changed.
  faults.changed = keys != m_faultKeys;
  m_faultKeys = std::move(keys);
  m_strFaultShown = text;
  if (tell) {
    faults.text = m_strFaultShown;
    m_events.Publish(faults);
  }

  // Runs even when no fault event was due, because the count file follows the waiting lines and
  // not what was told.
  NoteWaitingCount();
  const bool waiting = HasBacklog();
  if (waiting != m_bBacklogTold) {
    // Set before publishing, so a handler that leads back here does not find the same change
    // untold.
    m_bBacklogTold = waiting;
    ProgramEvent backlog{EventKind::kBacklogChanged};
    backlog.waiting = waiting;
    m_events.Publish(backlog);
  }
}

std::string CQuorvixApp::StopStamp() const {
  const LocalTime now = m_platform.clock->Now();
  char stamp[32];
  // The remainders keep each field to its width: 7 March 2031, 09:05:02 gives "20310307-090502",
  // which sorts by time as a file name.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.year % 10000,
                now.month % 100, now.day % 100, now.hour % 100, now.minute % 100,
                now.second % 100);
  return stamp;
}

// Goes in stages: wait for the disk, flush once more, and save beside the profile just what still
// waits after that.
void CQuorvixApp::SaveBacklog() {
  if (!m_output.HasWaiting()) return;
  if (m_fnWaitForDisk) m_fnWaitForDisk();
  // A queue left deferred could hold its lines back from this last attempt.
  m_output.SetDeferred(false);
  (void)m_output.Flush();
  if (!m_output.HasWaiting()) return;
  // Comes after the last regular flush and before the first write into the profile's folder; like
  // the wait above, the hook may be unset.
  if (m_fnBypassDisk) m_fnBypassDisk();

  // Taken once, so all files saved at this stop carry the same stamp.
  const std::string stamp = StopStamp();
  const std::string folder = DirectoryOf(m_profile.Path());
  (void)MakeDirectories(Files(), folder);
  std::string unsavedTarget;
  std::uint64_t unsaved = 0;
  for (const COutputQueue::Leftover& left : m_output.SaveLeftovers(folder, stamp)) {
    std::string text;
    // Where what waited for `left.target` went, for the log.
    const auto tellSaved = [&](std::uint64_t lines) {
      ProgramEvent saved{EventKind::kBacklogSaved};
      const std::string name = FileEventName(left.target);
      saved.path = left.target;
      saved.name = name;
      saved.text = left.savedAs;
      saved.lines = lines;
      m_events.Publish(saved);
    };
    if (left.bRecords && left.bytes > 0) {
      // The raw archive's records: told and logged as lines are, counted in bytes.
      if (!left.savedAs.empty()) {
        text = Bytes(left.bytes) + " could not be written to " + left.target +
               "; they were saved in " + left.savedAs + ".";
        tellSaved(0);
      } else {
        text = Bytes(left.bytes) + " could not be written to " + left.target + " and are lost.";
        // Lost records set the flag but do not enter `unsaved`, which counts lines for the file
        // beside the profile.
        m_bNotSaved = true;
      }
    } else if (left.lines > 0 && !left.savedAs.empty()) {
      text = Lines(left.lines) + " could not be written to " + left.target +
             "; they were saved in " + left.savedAs + ".";
      tellSaved(left.lines);
    } else if (left.lines > 0) {
      text = Lines(left.lines) + " could not be written to " + left.target + " and are lost.";
      TellOutput(m_events, EventKind::kBacklogDropped, left.target, FileEventName(left.target), 0,
                 left.lines);
      unsaved += left.lines;
      // A file that still waited to be made is none of this program's: a file of its name is
      // another program's, and no recovery may continue it.
      if (!left.bUnmade) unsavedTarget = left.target;
    }
    // Independent of the branches above: one file can have lines that were saved and others that
    // were dropped earlier, and both sentences then share one message box.
    if (left.dropped > 0) {
      if (!text.empty()) text += ' ';
      text += Lines(left.dropped) + " for " + left.target +
              " did not fit the backlog and are lost.";
      TellOutput(m_events, EventKind::kBacklogDropped, left.target, FileEventName(left.target), 0,
                 left.dropped);
    }
    if (!text.empty()) Ui().MessageBox(text, MsgButtons::kOk, MsgIcon::kExclamation);
  }
  if (unsaved > 0) {
    // Lost at this stop: the next start is a recovery of the protocol, and the count beside
    // the profile says how many lines may be lost.
    m_bNotSaved = true;
    // A directory or a path that does not exist is not marked as a file to recover.
    if (Files().Exists(unsavedTarget) && !Files().IsDirectory(unsavedTarget)) {
      MarkPowerFailFile(unsavedTarget);
    }
    (void)WriteFileAtomically(Files(), WaitingCountPath(), std::to_string(unsaved) + "\n",
                              LinkAtPath::kReplaceLink, nullptr, Replacement::kUnsynced);
    m_nCountWritten = unsaved;
  }
}

void CQuorvixApp::SaveLogBacklog() {
  const std::size_t waiting = m_log.WaitingLogEntries();
  if (waiting == 0) return;
  if (m_fnWaitForDisk) m_fnWaitForDisk();
  m_log.Retry();
  if (m_log.WaitingLogEntries() == 0) return;
  if (m_fnBypassDisk) m_fnBypassDisk();
  const std::string folder = DirectoryOf(m_profile.Path());
  (void)MakeDirectories(Files(), folder);
  const std::string savedAs = folder + "QUORVIX-" + StopStamp() + "-" + logformat::kLogFileName;
  // Counted again, because the retry may have written part of the entries.
  const std::size_t entries = m_log.WaitingLogEntries();
  const std::size_t saved = m_log.SaveWaiting(savedAs);
  const auto count = [](std::size_t n) {
    return std::to_string(n) + (n == 1 ? " log entry" : " log entries");
  };
  // A partial save counts as a loss: with 10 entries and 7 saved, the box speaks of the 3 that are
  // lost.
  if (saved == entries) {
    Ui().MessageBox(count(saved) + " could not be written to " + m_log.LogFilePath() +
                        "; they were saved in " + savedAs + ".",
                    MsgButtons::kOk, MsgIcon::kExclamation);
  } else {
    m_bNotSaved = true;
    Ui().MessageBox(count(entries - saved) + " could not be written to " + m_log.LogFilePath() +
                        " and are lost.",
                    MsgButtons::kOk, MsgIcon::kExclamation);
  }
}

std::string CQuorvixApp::WaitingCountPath() const {
  // The name is appended without a separator, so the directory text has to end in one.
  return DirectoryOf(m_profile.Path()) + kWaitingCountName;
}

namespace {
bool SameSecond(const LocalTime& a, const LocalTime& b) {
  // All fields have to match; the seconds alone would also agree a minute later.
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month && a.year == b.year;
}
}  // namespace

// Keeps a small file with the number of waiting lines, for the next start to find if the program
// ends without clearing it. It is rewritten at most once within a second.
void CQuorvixApp::NoteWaitingCount() {
  std::uint64_t lines = 0;
  for (const COutputQueue::Outage& outage : m_output.Outages()) lines += outage.lines;
  if (lines == m_nCountWritten) return;
  // Removal is not held back by the one-second limit, so a count that no longer holds does not
  // linger.
  if (lines == 0) {
    (void)Files().Remove(WaitingCountPath());
    m_nCountWritten = 0;
    return;
  }
  const LocalTime now = m_platform.clock->Now();
  // The first count after zero is written at once. A later one within the same second is skipped
  // and left to a following call, such as the one in RetryBacklog.
  if (m_nCountWritten != 0 && SameSecond(now, m_countWrittenAt)) return;
  if (WriteFileAtomically(Files(), WaitingCountPath(), std::to_string(lines) + "\n",
                          LinkAtPath::kReplaceLink, nullptr, Replacement::kUnsynced)) {
    // Remembered only after a successful write, so a failed one is tried again at the next call.
    m_nCountWritten = lines;
    m_countWrittenAt = now;
  }
}

// The file is removed before its content is judged, so the message is not repeated at a later
// start.
void CQuorvixApp::TellWaitingCountLeft() {
  std::string text;
  if (!ReadWholeFile(Files(), WaitingCountPath(), text)) return;
  (void)Files().Remove(WaitingCountPath());
  std::uint64_t lines = 0;
  for (const char c : text) {
    // Reading stops at the first character that is no digit: "41\n" gives 4, then 41. Text without
    // a leading digit gives 0 and no message.
    if (c < '0' || c > '9') break;
    lines = lines * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (lines == 0) return;
  Ui().MessageBox(Lines(lines) + " waited for the disk when Quorvix Monitor last ended; they may be lost.",
                  MsgButtons::kOk, MsgIcon::kExclamation);
}

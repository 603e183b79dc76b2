/*
 * Routes messages to the journal or standard error, and displayed lines to standard output,
 * dropping what the verbosity leaves out. Messages meet in one routine, which tries the journal
 * first and falls back to prefixed lines. Both streams are best-effort writers, so after a write
 * the held listener is told if something is waiting, and the owner is expected to call Flush
 * later. Losses are remembered as flags and a count already told, so that reporting them does not
 * repeat itself.
 */
#include "capture/CaptureOutput.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view kPrefix = "quorvix-capture: ";
constexpr std::string_view kIdentifier = "quorvix-capture";
// Where sd_journal_sendv sends.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
// Standard error holds less than the echo: its lines are few and short.
constexpr std::size_t kMaxHeldErr = 16 * 1024;

const char* PriorityOf(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "<3>";
    case Severity::kWarning:
      return "<4>";
    case Severity::kInfo:
      break;
  }
  return "<6>";
}

// Takes the character between the brackets, "<4>" giving '4', so the prefixes must keep one digit
// in second place.
char PriorityDigit(Severity severity) { return PriorityOf(severity)[1]; }

}  // namespace

CaptureOutput::CaptureOutput(int outFd, int errFd, Verbosity verbosity, bool journal)
    : m_out(outFd), m_err(errFd, kMaxHeldErr), m_verbosity(verbosity), m_bJournal(journal) {}

bool CaptureOutput::JournalFromEnvironment(int errFd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  char rest = 0;
  // The %c catches trailing characters: "8:123" converts two items and is accepted, "8:123x"
  // converts three and is refused.
  if (std::sscanf(stream, "%ju:%ju%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  if (::fstat(errFd, &st) != 0) return false;
  return static_cast<std::uintmax_t>(st.st_dev) == device &&
         static_cast<std::uintmax_t>(st.st_ino) == inode;
}

// A final line end does not open another line: "a\nb\n" gives two lines, "a\n\n" gives "a" and an
// empty one. Empty text still gives one line with only the prefix.
std::string CaptureOutput::FormatLines(Severity severity, std::string_view text) const {
  std::string lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (m_bJournal) lines += PriorityOf(severity);
    lines += kPrefix;
    lines += line;
    lines += '\n';
    if (end == std::string_view::npos || end + 1 == text.size()) break;
    start = end + 1;
  }
  return lines;
}

void CaptureOutput::NoteErrLeftOut() {
  m_err.Flush();
  const std::size_t leftOut = m_err.LeftOut();
  // Waits until the held text is out, so the notice has room and follows the messages that did
  // arrive.
  if (m_err.HasHeld() || leftOut == m_nErrLeftOutTold) return;
  // Only the losses since the last notice: 5 left out with 2 already told gives "3 messages were".
  const std::size_t count = leftOut - m_nErrLeftOutTold;
  m_nErrLeftOutTold = leftOut;
  const std::string text = std::to_string(count) +
                           (count == 1 ? " message was" : " messages were") +
                           " left out: standard error did not keep up";
  if (m_err.Write(FormatLines(Severity::kWarning, text))) return;
  // A notice that fails adds itself to the count; taking the new total keeps it from being
  // reported later as a lost message.
  m_nErrLeftOutTold = m_err.LeftOut();
}

CaptureOutput::JournalSender CaptureOutput::SystemJournal() {
  return [](const std::vector<std::string>& fields) {
    // sd_journal_sendv says nothing of a journal whose socket is not there (it "succeeds").
    struct stat socket {};
    if (::stat(kJournalSocket, &socket) != 0) return false;
    std::vector<iovec> iov(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // iovec has no const pointer, but the call only reads. The strings belong to `fields`, which
      // outlives the call.
      iov[i].iov_base = const_cast<char*>(fields[i].data());
      iov[i].iov_len = fields[i].size();
    }
    return sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0;
  };
}

std::vector<std::string> CaptureOutput::JournalFields(Severity severity, std::string_view text,
                                                      const std::vector<std::string>& extra) {
  std::vector<std::string> fields;
  fields.reserve(3 + extra.size());
  // Only one final line end is dropped; inner ones stay, so a text of several lines remains a
  // single entry.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  fields.push_back("MESSAGE=" + std::string(text));
  fields.push_back(std::string("PRIORITY=") + PriorityDigit(severity));
  fields.push_back("SYSLOG_IDENTIFIER=" + std::string(kIdentifier));
  fields.insert(fields.end(), extra.begin(), extra.end());
  return fields;
}

void CaptureOutput::JournalEntry(Severity severity, std::string_view text, const std::vector<std::string>& extra) {
  if (ToJournal()) (void)m_fnJournal(JournalFields(severity, text, extra));
}

void CaptureOutput::WriteErr(Severity severity, std::string_view text) {
  // Standard error is used only when the journal is off or refuses the entry, so a message is not
  // told twice.
  if (ToJournal() && m_fnJournal(JournalFields(severity, text))) return;
  // Earlier losses are told first, so the notice stands where the gap is, ahead of the new
  // message.
  NoteErrLeftOut();
  std::string lines = FormatLines(severity, text);
  if (m_err.IsTerminal()) lines = ForTerminal(lines);
  (void)m_err.Write(lines);
  TellHeld();
}

void CaptureOutput::Message(Severity severity, std::string_view text) { WriteErr(severity, text); }

void CaptureOutput::Status(std::string_view text) {
  if (m_verbosity != Verbosity::kQuiet) WriteErr(Severity::kInfo, text);
}

void CaptureOutput::Detail(std::string_view text) {
  if (m_verbosity == Verbosity::kVerbose) WriteErr(Severity::kInfo, text);
}

void CaptureOutput::NoteEchoTrouble() {
  if (m_out.IsClosed()) {
    // A descriptor that was never open has no reader to lose, so nothing is said here.
    if (m_bEchoClosedTold || !m_out.WasClosedByReader()) return;
    m_bEchoClosedTold = true;
    WriteErr(Severity::kWarning, "standard output was closed: the echo stops, the filing goes on");
    return;
  }
  // Falling behind and being closed have separate flags, so an echo that first lags and later
  // closes gets both warnings.
  if (m_bEchoTroubleTold) return;
  m_bEchoTroubleTold = true;
  WriteErr(Severity::kWarning,
           "standard output does not keep up: lines are left out of the echo, the filing goes on");
}

void CaptureOutput::Echo(std::string_view line) {
  if (m_verbosity == Verbosity::kQuiet) return;
  // One buffer for every line: the echo costs no allocation per line.
  m_echoLine.clear();
  if (m_out.IsTerminal()) {
    AppendForTerminal(m_echoLine, line);
  } else {
    m_echoLine.append(line);
  }
  m_echoLine += '\n';
  if (!m_out.Write(m_echoLine)) NoteEchoTrouble();
  TellHeld();
}

void CaptureOutput::Flush() {
  m_out.Flush();
  // The flush itself may find the reader gone; this tells it now instead of at the next echoed
  // line.
  if (m_out.IsClosed()) NoteEchoTrouble();
  NoteErrLeftOut();
}

void CaptureOutput::TellHeld() {
  // This can be called again while the same text is still held, so the listener must bear repeated
  // calls.
  if (HasHeld() && m_fnHeld) m_fnHeld();
}

// The echo is drained first because its summary goes to standard error, which is drained last.
// Each stream may take `ms`, so the whole can last twice that.
void CaptureOutput::Finish(int ms) {
  (void)m_out.FlushFor(ms);
  const std::size_t lines = m_out.LeftOut();
  // A reader that left has had its own warning. A descriptor that was never open is first
  // mentioned here, by its count.
  if (lines > 0 && !m_out.WasClosedByReader()) {
    WriteErr(Severity::kInfo, std::to_string(lines) + (lines == 1 ? " line was" : " lines were") +
                                  " left out of the echo");
  }
  NoteErrLeftOut();
  (void)m_err.FlushFor(ms);
}

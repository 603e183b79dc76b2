#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/BestEffortWriter.h"
#include "platform/TerminalText.h"  // ForTerminal: what the echo and standard error pass through

// Everything quorvix-capture tells people: the echo of the displayed lines on standard
// output, and on standard error its messages, one line each, "quorvix-capture: " and the
// text (every line of a text of several lines is prefixed alike). Under systemd (JOURNAL_STREAM
// set) each standard-error line begins with its journal priority: <3> error, <4> warning,
// <6> info. There, once a journal sender is set (SetJournalSender: the journal's native
// socket), each message is one journal entry instead (MESSAGE, PRIORITY, SYSLOG_IDENTIFIER),
// and a message the journal does not take goes to standard error as before.
//
// What is shown: Message() always (message boxes and their answers, titles, faults); Status()
// (the file and protocol as they change) unless quiet; Detail() (the per-line pane) only when
// verbose; Echo() unless quiet. All of it is best effort (BestEffortWriter): a slow or closed
// reader costs the output, never the filing; the first loss is said once.
enum class Severity { kError, kWarning, kInfo };
enum class Verbosity { kQuiet, kNormal, kVerbose };

class CaptureOutput {
 public:
  CaptureOutput(int outFd, int errFd, Verbosity verbosity, bool journal);

  // `errFd` is the journal's stream: JOURNAL_STREAM ("DEVICE:INODE", set by systemd) names
  // the device and inode of `errFd`. A variable inherited by a program whose standard error
  // went elsewhere (a terminal, a file) names another stream, and gets no priorities.
  [[nodiscard]] static bool JournalFromEnvironment(int errFd);

  // One journal entry, its fields "NAME=value"; false when the journal did not take it.
  using JournalSender = std::function<bool(const std::vector<std::string>& fields)>;
  // Used only when standard error is the journal.
  void SetJournalSender(JournalSender sender) { m_fnJournal = std::move(sender); }
  // sd_journal_sendv.
  [[nodiscard]] static JournalSender SystemJournal();
  // The entries go to the journal's socket.
  [[nodiscard]] bool ToJournal() const { return m_bJournal && m_fnJournal; }
  // The fields of a message: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER, then `extra`.
  [[nodiscard]] static std::vector<std::string> JournalFields(Severity severity, std::string_view text,
                                                              const std::vector<std::string>& extra = {});
  // An entry with fields of its own, for the journal only: told nowhere else, and given up
  // when the journal does not take it.
  void JournalEntry(Severity severity, std::string_view text, const std::vector<std::string>& extra);

  void Message(Severity severity, std::string_view text);
  void Status(std::string_view text);
  void Detail(std::string_view text);
  // One displayed line, without its line end.
  void Echo(std::string_view line);

  [[nodiscard]] Verbosity GetVerbosity() const { return m_verbosity; }

  // Writes what the readers take now of what is held.
  void Flush();
  [[nodiscard]] bool HasHeld() const { return m_out.HasHeld() || m_err.HasHeld(); }
  // Called when a reader could not take everything at once, so Flush() is due later.
  void SetHeldListener(std::function<void()> listener) { m_fnHeld = std::move(listener); }
  // At the end: waits at most `ms` milliseconds for the readers, then says what was left out.
  void Finish(int ms);

  // The standard-error line of `text` as written ("<4>quorvix-capture: text\n").
  [[nodiscard]] std::string FormatLines(Severity severity, std::string_view text) const;

 private:
  void WriteErr(Severity severity, std::string_view text);
  void NoteEchoTrouble();
  void NoteErrLeftOut();
  void TellHeld();

  BestEffortWriter m_out;
  BestEffortWriter m_err;
  Verbosity m_verbosity;
  bool m_bJournal;
  bool m_bEchoTroubleTold = false;
  bool m_bEchoClosedTold = false;
  std::size_t m_nErrLeftOutTold = 0;
  std::function<void()> m_fnHeld;
  JournalSender m_fnJournal;
  std::string m_echoLine;
};


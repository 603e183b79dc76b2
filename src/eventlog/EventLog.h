#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "common/AppTypes.h"
#include "eventlog/LogEvent.h"
#include "events/ProgramEvents.h"

class COutputQueue;
class IClock;
class IFileSystem;

// Which kinds are logged: the profile's [LogOptions] flags.
struct LogOptions {
  BOOL m_bLogOutErrors = 1;  // output errors, output resumed, output lost
  BOOL m_bLogComErrors = 1;  // transmission errors
  BOOL m_bLogOnline = 1;     // online and offline
  BOOL m_bLogPowerfail = 1;  // power-fail recovery
  BOOL m_bLogProtocol = 1;   // started and finished writing; a counter silent, resumed or idle
  BOOL m_bLogConvert = 1;    // convert errors
};

// The event log QUORVIX.LOG in the data directory (eventlog/LogFormat.h has its layout). It
// listens to the program's events and writes an entry for each that the log options let
// through; it tells of every entry it wrote (kLogEntryWritten) and of every change of its
// state (kLogStateChanged: entries began or ceased to wait).
//
// The file is opened, appended and closed for every entry, or for the entries held back
// together. An entry that cannot be written waits in memory (at most kMaxWaitingLogEntries)
// and is written, with its own time stamp and in order, as soon as the log can be written
// again; a log that is gone is made again once its folder is there. The entries are on the
// disk before the count that covers them is written, so a power cut never leaves the count
// covering an entry that is not there.
class EventLog final : public IProgramObserver {
 public:
  EventLog(IFileSystem& files, IClock& clock, ProgramEvents& events);
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // The data directory with its final '/' (the log is m_strDataDir + "QUORVIX.LOG").
  void SetDataDir(const std::string& dataDir) { m_strDataDir = dataDir; }
  void SetOptions(const LogOptions& options) { m_options = options; }
  // Output that waits for the disk: an entry is then written at once, held or not, since the
  // log may well be on the same failing disk and the fault should show whole at once.
  void SetOutputQueue(const COutputQueue* queue) { m_pOutput = queue; }
  [[nodiscard]] const LogOptions& Options() const { return m_options; }

  void OnEvent(const ProgramEvent& event) override;

  // Appends one entry; never reports. pszName is used for kinds 3..12 only and may be null.
  // An entry that cannot be written waits (see Fails) and keeps its time stamp.
  void WriteLogEntry(LogEvent kind, const char* pszName);
  // Makes the empty event log (a zero count) where the data folder holds none; an existing
  // file is never touched.
  void CreateLogIfMissing();
  // m_strDataDir + "QUORVIX.LOG", formed anew at each call.
  [[nodiscard]] std::string LogFilePath() const;

  static constexpr std::size_t kMaxWaitingLogEntries = 4096;
  // Entries that name a lost line of one file while its loss lasts ("Output error in ..."); the
  // loss's end then gives the total in one entry ("Output lost in 05/05122400.TXT (70,000
  // lines)") where more were lost.
  static constexpr std::uint64_t kMaxLostLineEntries = 10;
  [[nodiscard]] std::size_t WaitingLogEntries() const { return m_logBacklog.size(); }
  // While the log is held, entries wait in memory and go to the log together when the hold
  // ends (or kMaxHeldLogEntries wait): one write, one sync, the count and one sync for all of
  // them instead of for each. The receiver holds the log while it files a burst of lines, so
  // that what it logged follows them in one write.
  void HoldLog(bool bHold);
  static constexpr std::size_t kMaxHeldLogEntries = 16;
  // The log could not be written and entries wait for it (or were lost).
  [[nodiscard]] bool Fails() const { return m_nLogError != 0 || m_nLogDropped > 0; }
  // errno of the log's last failure while entries wait (0: none).
  [[nodiscard]] int LogError() const { return m_nLogError; }
  // One more attempt to write what waits.
  void Retry() { FlushLogBacklog(); }
  // At a stop: the entries that wait are written to a new file at `path` in the log's format
  // (the count, then the entries; at most kMaxEntries), synced, and no longer wait. How many;
  // 0 when none waited or the file could not be made and written.
  std::size_t SaveWaiting(const std::string& path);
  // The fault while Fails(): "Event log /data/QUORVIX.LOG cannot be written: No space left on
  // device; 3 entries waiting, 1 lost".
  [[nodiscard]] std::string FaultText() const;

 private:
  // Writes the log entries that wait, oldest first, until a write fails.
  void FlushLogBacklog();
  // The oldest waiting entries, as many as the log has room for, at their place in the log;
  // 0 and `written` set to how many, or the errno of the failure.
  int AppendLogEntries(std::size_t& written);
  [[nodiscard]] BOOL OptionOf(LogEvent kind) const;
  // One more entry naming a lost line of `name` is allowed (and counted).
  bool NameLostLine(const std::string& name);
  void TellState();

  IFileSystem& m_files;
  IClock& m_clock;
  ProgramEvents& m_events;
  const COutputQueue* m_pOutput = nullptr;
  std::string m_strDataDir;
  LogOptions m_options;
  std::deque<std::string> m_logBacklog;  // 80-byte entries that wait, oldest first
  std::uint64_t m_nLogDropped = 0;        // entries that did not fit
  int m_nLogError = 0;                    // errno of the log's last failure while they wait
  bool m_bLogHeld = false;                // see HoldLog
  std::map<std::string, std::uint64_t> m_lostNamed;  // per file name, while its loss lasts
};

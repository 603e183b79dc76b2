#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "eventlog/EventLog.h"

#include <cstring>

#include "eventlog/LogFormat.h"
#include "output/COutputQueue.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// A failure that told no errno.
int ErrorOf(int error) { return error != 0 ? error : EIO; }

std::string Lines(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

bool WriteCount(IFile& file, std::int16_t count) {
  unsigned char bytes[logformat::kCountSize];
  logformat::EncodeCount(count, bytes);
  return file.Seek(0) && file.Write(bytes, sizeof bytes);
}

// The count, taken down to the whole entries the file holds when it promises more (a log cut
// short, or a count edited by hand); -1 when the file cannot be read. `count` is above 0.
std::int64_t EntriesPresent(IFile& file, std::int16_t count) {
  const auto end = static_cast<std::int64_t>(logformat::kCountSize) +
                   static_cast<std::int64_t>(logformat::kEntrySize) * count;
  char last = 0;
  if (file.Seek(end - 1) && file.Read(&last, 1) == 1) return count;
  if (!file.Seek(logformat::kCountSize)) return -1;
  std::int64_t bytes = 0;
  char buffer[4096];
  for (;;) {
    const std::int64_t got = file.Read(buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) break;
    bytes += got;
  }
  return std::min<std::int64_t>(count, bytes / static_cast<std::int64_t>(logformat::kEntrySize));
}

}  // namespace

EventLog::EventLog(IFileSystem& files, IClock& clock, ProgramEvents& events)
    : m_files(files), m_clock(clock), m_events(events) {}

BOOL EventLog::OptionOf(LogEvent kind) const {
  switch (kind) {
    case logOnline:
    case logOffline: return m_options.m_bLogOnline;
    case logPowerfailRecovery: return m_options.m_bLogPowerfail;
    case logStartedWriting:
    case logFinishedWriting: return m_options.m_bLogProtocol;
    case logTransmissionError: return m_options.m_bLogComErrors;
    case logOutputError:
    case logOutputResumed:
    case logOutputLost:
    case logOutputSaved:
    case logOutputStalled:
    case logOutputAnswered: return m_options.m_bLogOutErrors;
    case logConvertError: return m_options.m_bLogConvert;
    // What the watch tells belongs to the course of the protocols, between their Started and
    // Finished entries.
    case logCounterSilent:
    case logCounterResumed:
    case logCounterIdle: return m_options.m_bLogProtocol;
  }
  return 0;  // a value that names no kind
}

void EventLog::OnEvent(const ProgramEvent& event) {
  // Every line comes by here: one that was filed makes no entry and costs nothing more.
  if (event.kind == EventKind::kLineFiled && event.result == LineResult::kHandled) return;
  const std::string name(event.name);
  switch (event.kind) {
    case EventKind::kOnline:
    case EventKind::kDeviceBack: WriteLogEntry(logOnline, nullptr); break;
    case EventKind::kPortClosed:
    case EventKind::kDeviceLost: WriteLogEntry(logOffline, nullptr); break;
    case EventKind::kPowerFailRecovery: WriteLogEntry(logPowerfailRecovery, nullptr); break;
    case EventKind::kProtocolStarted:
      m_lostNamed.clear();  // a new protocol starts with the losses forgotten
      WriteLogEntry(logStartedWriting, name.c_str());
      break;
    case EventKind::kProtocolNotStarted: WriteLogEntry(logOutputError, "new file"); break;
    case EventKind::kProtocolFinished: WriteLogEntry(logFinishedWriting, name.c_str()); break;
    // The protocol's lines are in another file than its entry named: the log names the file
    // they were really written to as it names any file a protocol starts writing.
    case EventKind::kOutputMoved: WriteLogEntry(logStartedWriting, name.c_str()); break;
    case EventKind::kLineFiled:
      if (event.result == LineResult::kOutputError) {
        if (NameLostLine(name)) WriteLogEntry(logOutputError, name.c_str());
      } else if (event.result == LineResult::kConvertError) {
        WriteLogEntry(logConvertError, name.c_str());
      }
      break;
    case EventKind::kTransmissionError:
      WriteLogEntry(logTransmissionError, (name + std::string(event.text)).c_str());
      break;
    case EventKind::kOutputFaultStarted: WriteLogEntry(logOutputError, name.c_str()); break;
    case EventKind::kOutputFaultEnded:
      WriteLogEntry(logOutputResumed, name.c_str());
      if (event.lines > 0) {
        WriteLogEntry(logOutputLost, (name + " (" + Lines(event.lines) + ")").c_str());
      }
      break;
    case EventKind::kOutputLost:
      for (std::uint64_t i = 0; i < event.lines && NameLostLine(name); ++i) {
        WriteLogEntry(logOutputError, name.c_str());
      }
      break;
    case EventKind::kOutputLossEnded: {
      // The total, where entries were held back.
      const auto it = m_lostNamed.find(name);
      const std::uint64_t named = it == m_lostNamed.end() ? 0 : it->second;
      if (it != m_lostNamed.end()) m_lostNamed.erase(it);
      if (event.lines > named) {
        WriteLogEntry(logOutputLost,
                      logformat::NameWithLines(logformat::EventText(logOutputLost), name,
                                               event.lines)
                          .c_str());
      }
      break;
    }
    case EventKind::kBacklogDropped:
      WriteLogEntry(logOutputLost, (name + " (" + Lines(event.lines) + ")").c_str());
      break;
    case EventKind::kBacklogSaved:
      WriteLogEntry(logOutputSaved, std::string(FileNameOf(event.text)).c_str());
      break;
    case EventKind::kOutputStalled: WriteLogEntry(logOutputStalled, name.c_str()); break;
    case EventKind::kOutputAnswered: WriteLogEntry(logOutputAnswered, name.c_str()); break;
    case EventKind::kCounterSilent:
      WriteLogEntry(logCounterSilent,
                    logformat::CounterSilentName(event.when, event.text).c_str());
      break;
    case EventKind::kCounterResumed:
      WriteLogEntry(logCounterResumed, std::string(event.text).c_str());
      break;
    case EventKind::kCounterIdle:
      WriteLogEntry(logCounterIdle, std::string(event.when).c_str());
      break;
    default: break;
  }
}

bool EventLog::NameLostLine(const std::string& name) {
  std::uint64_t& named = m_lostNamed[name];
  if (named >= kMaxLostLineEntries) return false;
  ++named;
  return true;
}

void EventLog::WriteLogEntry(LogEvent kind, const char* pszName) {
  if (OptionOf(kind) == 0) return;

  std::string text = logformat::FormatTimeStamp(m_clock.Now());
  text += logformat::EventText(kind);
  if (kind >= logStartedWriting && pszName != nullptr) text += pszName;
  // An entry that cannot be written waits with its own time stamp, behind the ones before it.
  if (m_logBacklog.size() >= kMaxWaitingLogEntries) {
    ++m_nLogDropped;
    TellState();
    return;
  }
  m_logBacklog.push_back(logformat::MakeEntry(text));
  // A log that fails is tried again with every entry, held or not; so is one beside output
  // that waits, which may well be on the same failing disk: the fault shows whole at once.
  if (m_bLogHeld && !Fails() && (m_pOutput == nullptr || !m_pOutput->HasWaiting()) &&
      m_logBacklog.size() < kMaxHeldLogEntries) {
    return;
  }
  FlushLogBacklog();
}

std::size_t EventLog::SaveWaiting(const std::string& path) {
  if (m_logBacklog.empty()) return 0;
  auto file = m_files.Open(path, OpenMode::kCreateNew);
  if (!file) return 0;
  const std::size_t n = std::min<std::size_t>(m_logBacklog.size(),
                                              static_cast<std::size_t>(logformat::kMaxEntries));
  std::string bytes(logformat::kCountSize, '\0');
  logformat::EncodeCount(static_cast<std::int16_t>(n), reinterpret_cast<unsigned char*>(bytes.data()));
  for (std::size_t i = 0; i < n; ++i) bytes += m_logBacklog[i];
  const bool ok = file->Write(bytes.data(), bytes.size()) && file->Sync();
  if (!file->Close() || !ok) {
    (void)m_files.Remove(path);
    return 0;
  }
  (void)SyncFolderOf(m_files, path);
  m_logBacklog.erase(m_logBacklog.begin(), m_logBacklog.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void EventLog::HoldLog(bool bHold) {
  m_bLogHeld = bHold;
  if (!bHold && !m_logBacklog.empty()) FlushLogBacklog();
}

void EventLog::FlushLogBacklog() {
  const bool waited = m_nLogError != 0;
  while (!m_logBacklog.empty()) {
    std::size_t written = 0;
    const int error = AppendLogEntries(written);
    if (error != 0) {
      m_nLogError = error;
      TellState();  // the fault, or its figures
      return;
    }
    for (std::size_t i = 0; i < written; ++i) {
      const std::string text = logformat::EntryText(m_logBacklog[i].data());
      ProgramEvent told{EventKind::kLogEntryWritten};
      told.text = text;
      m_events.Publish(told);
    }
    m_logBacklog.erase(m_logBacklog.begin(),
                       m_logBacklog.begin() + static_cast<std::ptrdiff_t>(written));
    if (m_logBacklog.empty() && m_nLogDropped > 0) {
      const std::string text = logformat::FormatTimeStamp(m_clock.Now()) +
                               std::to_string(m_nLogDropped) + " log entries lost";
      m_nLogDropped = 0;
      m_logBacklog.push_back(logformat::MakeEntry(text));
    }
  }
  m_nLogError = 0;
  if (waited) TellState();
}

void EventLog::TellState() { m_events.Publish(ProgramEvent{EventKind::kLogStateChanged}); }

std::string EventLog::FaultText() const {
  if (!Fails()) return std::string();
  std::string text = "Event log " + LogFilePath() + " cannot be written: " +
                     (m_nLogError > 0 ? std::strerror(m_nLogError) : "unknown error") + "; " +
                     std::to_string(m_logBacklog.size()) +
                     (m_logBacklog.size() == 1 ? " entry" : " entries") + " waiting";
  if (m_nLogDropped > 0) text += ", " + std::to_string(m_nLogDropped) + " lost";
  return text;
}

std::string EventLog::LogFilePath() const { return m_strDataDir + logformat::kLogFileName; }

int EventLog::AppendLogEntries(std::size_t& written) {
  IFileSystem& files = m_files;
  const std::string logPath = LogFilePath();
  std::unique_ptr<IFile> file = files.Open(logPath, OpenMode::kReadWriteExisting);
  if (!file && files.LastError() == ENOENT && files.IsDirectory(m_strDataDir)) {
    // Gone, with its folder there again: made again as at start-up.
    CreateLogIfMissing();
    file = files.Open(logPath, OpenMode::kReadWriteExisting);
  }
  if (!file) return ErrorOf(files.LastError());
  const auto failed = [&file] { return ErrorOf(file->LastError()); };

  if (!file->Seek(0)) return failed();
  unsigned char bytes[logformat::kCountSize] = {0, 0};
  const std::int64_t got = file->Read(bytes, sizeof bytes);
  // A count that cannot be read is not taken for 0: the entry would be counted over the oldest
  // entry instead of itself.
  if (got < 0) return failed();
  std::int16_t count = 0;
  if (got < static_cast<std::int64_t>(sizeof bytes)) {
    if (!WriteCount(*file, 0)) return failed();
  } else {
    count = logformat::DecodeCount(bytes);
    if (count > 0) {
      const std::int64_t present = EntriesPresent(*file, count);
      if (present < 0) return failed();
      count = static_cast<std::int16_t>(present);
    }
  }

  // A full log is set aside as the previous log and a new one begun. So is a log whose count is
  // negative (damaged by hand): its bytes are kept in the previous log, and logging goes on.
  if (count == logformat::kMaxEntries || count < 0) {
    (void)file->Close();
    file.reset();
    // Formed like the log's own path: a data directory without its final '/' glues both names.
    const std::string previousPath = m_strDataDir + logformat::kPreviousLogFileName;
    // The rename replaces an older previous log in one step; removing that first would lose
    // it too when the rename then fails. Without the rename a new log would be created over
    // the 32767 old entries: keep them and let this entry wait instead.
    if (!files.Rename(logPath, previousPath)) return ErrorOf(files.LastError());
    file = files.Open(logPath, OpenMode::kCreateTruncate);
    if (!file) return ErrorOf(files.LastError());
    if (!WriteCount(*file, 0) || !file->Sync()) return failed();
    (void)SyncFolderOf(files, logPath);
    count = 0;
  }

  // The entries go to their place behind the counted ones rather than to the end of the file,
  // so that the bytes of entries whose count never reached the disk (a power cut) cannot shift
  // every later entry against the count. What does not fit goes to the next log.
  const std::size_t n = std::min<std::size_t>(
      m_logBacklog.size(), static_cast<std::size_t>(logformat::kMaxEntries - count));
  std::string entries;
  entries.reserve(n * logformat::kEntrySize);
  for (std::size_t i = 0; i < n; ++i) entries += m_logBacklog[i];
  const auto offset = static_cast<std::int64_t>(logformat::kCountSize) +
                      static_cast<std::int64_t>(logformat::kEntrySize) * count;
  if (!file->Seek(offset)) return failed();
  if (!file->Write(entries.data(), entries.size())) return failed();
  if (!file->Sync()) return failed();

  // The entries are on the disk; a count that does not follow leaves them uncounted, as a
  // power cut would, and they are not written twice.
  written = n;
  const auto total = static_cast<std::int16_t>(static_cast<std::size_t>(count) + n);
  if (WriteCount(*file, total)) (void)file->Sync();
  (void)file->Close();
  return 0;
}

void EventLog::CreateLogIfMissing() {
  // Exclusive creation: a file that is there, or that another program makes meanwhile, is
  // never opened for writing. A missing data folder makes this fail too, without a word.
  IFileSystem& files = m_files;
  const std::string path = LogFilePath();
  auto file = files.Open(path, OpenMode::kCreateNew);
  if (!file) return;
  const unsigned char zero[logformat::kCountSize] = {0, 0};
  if (!file->Write(zero, sizeof zero)) return;
  (void)file->Sync();
  (void)file->Close();
  (void)SyncFolderOf(files, path);
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "eventlog/LogFormat.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

// Appending to the event log. The file is opened, appended and closed in every call; nothing is
// reported to anyone, a failure only drops the entry. The writes are ordered for power cuts: the
// entry is on the disk before the count that covers it is written, so the count never covers an
// entry that is not there.

namespace {

// The log option of a kind, or null for a value that names no kind.
const BOOL* OptionOf(const CQuorvixApp& app, LogEvent kind) {
  switch (kind) {
    case logOnline:
    case logOffline: return &app.m_bLogOnline;
    case logPowerfailRecovery: return &app.m_bLogPowerfail;
    case logStartedWriting:
    case logFinishedWriting: return &app.m_bLogProtocol;
    case logTransmissionError: return &app.m_bLogComErrors;
    case logOutputError:
    case logOutputResumed:
    case logOutputLost: return &app.m_bLogOutErrors;
    case logConvertError: return &app.m_bLogConvert;
  }
  return nullptr;
}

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

void CQuorvixApp::WriteLogEntry(LogEvent kind, const char* pszName) {
  const BOOL* option = OptionOf(*this, kind);
  if (option == nullptr || *option == 0) return;

  IFileSystem& files = Files();
  const std::string logPath = LogFilePath();
  std::unique_ptr<IFile> file = files.Open(logPath, OpenMode::kReadWriteExisting);
  if (!file) return;

  if (!file->Seek(0)) return;
  unsigned char bytes[logformat::kCountSize] = {0, 0};
  const std::int64_t got = file->Read(bytes, sizeof bytes);
  // A count that cannot be read is not taken for 0: the entry would be counted over the oldest
  // entry instead of itself.
  if (got < 0) return;
  std::int16_t count = 0;
  if (got < static_cast<std::int64_t>(sizeof bytes)) {
    if (!WriteCount(*file, 0)) return;
  } else {
    count = logformat::DecodeCount(bytes);
    if (count > 0) {
      const std::int64_t present = EntriesPresent(*file, count);
      if (present < 0) return;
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
    // the 32767 old entries: keep them and drop this entry instead.
    if (!files.Rename(logPath, previousPath)) return;
    file = files.Open(logPath, OpenMode::kCreateTruncate);
    if (!file) return;
    if (!WriteCount(*file, 0) || !file->Sync()) return;
    (void)SyncFolderOf(files, logPath);
    count = 0;
  }

  std::string text = logformat::FormatTimeStamp(Clock().Now());
  text += logformat::EventText(kind);
  if (kind >= logStartedWriting && pszName != nullptr) text += pszName;
  const std::string entry = logformat::MakeEntry(text);

  // The entry goes to its place behind the counted ones rather than to the end of the file, so
  // that the bytes of an entry whose count never reached the disk (a power cut) cannot shift
  // every later entry against the count.
  const auto offset = static_cast<std::int64_t>(logformat::kCountSize) +
                      static_cast<std::int64_t>(logformat::kEntrySize) * count;
  if (!file->Seek(offset)) return;
  if (!file->Write(entry.data(), entry.size())) return;
  if (!file->Sync()) return;

  if (WriteCount(*file, static_cast<std::int16_t>(count + 1))) (void)file->Sync();
  (void)file->Close();
}

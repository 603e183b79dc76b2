/*
 * Holds the newest log entries in memory, deletes from them there and rewrites the file from what
 * is left. m_entries runs in file order while list indexes run backwards, so positions are
 * mirrored between the two. Load() must come before Save(): it records the count from which Save()
 * recognises entries appended since, and a failed load makes Save() do nothing. Both read through
 * ReadCount() and ReadEntries().
 */
#include "eventlog/LogViewerModel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "eventlog/LogFormat.h"
#include "platform/FileSystem.h"

using logformat::kCountSize;
using logformat::kEntrySize;

const char* LogViewerModel::MessageText(Status status) {
  switch (status) {
    case Status::kOk: return "";
    case Status::kCantOpen: return kCantOpenText;
    case Status::kCantRead: return kCantReadText;
  }
  return "";
}

std::string LogViewerModel::ErrorDetails() const {
  std::string text = "Log file: " + m_strLogFile;
  // 0 means the reason is not known, and strerror(0) would describe no failure, so the line is
  // left out.
  if (m_nLastError != 0) text += "\nReason: " + std::string(std::strerror(m_nLastError)) + ".";
  return text;
}

LogViewerModel::LogViewerModel(IFileSystem& files, std::string strLogFile, BOOL bLimitLog,
                               std::int16_t nLimitNumber)
    : m_files(files),
      m_strLogFile(std::move(strLogFile)),
      m_bLimitLog(bLimitLog),
      m_nLimitNumber(nLimitNumber) {}

const std::string& LogViewerModel::ItemText(std::size_t listIndex) const {
  // With 5 entries, index 0 gives m_entries[4]. The index must be below ItemCount(), or the
  // unsigned subtraction wraps; an empty list has no valid index.
  return m_entries[m_entries.size() - 1 - listIndex];
}

// The result stays within 0..32767, which lets Save() store the number of entries as an int16. A
// limit of 0 shows nothing and makes Save() write a log without entries.
std::size_t LogViewerModel::EffectiveLimit() const {
  if (m_bLimitLog == 0) return static_cast<std::size_t>(logformat::kMaxEntries);
  return static_cast<std::size_t>(std::max<std::int16_t>(m_nLimitNumber, 0));
}

LogViewerModel::Header LogViewerModel::ReadCount(IFile& file) const {
  Header header;
  if (!file.Seek(0)) {
    header.status = Status::kCantRead;
    return header;
  }
  unsigned char bytes[kCountSize] = {};
  std::size_t got = 0;
  // A read may deliver one byte only, so it is repeated until both are there.
  while (got < kCountSize) {
    const std::int64_t n = file.Read(bytes + got, kCountSize - got);
    if (n < 0) {
      header.status = Status::kCantRead;
      return header;
    }
    if (n == 0) return header;  // shorter than the count: an empty log
    got += static_cast<std::size_t>(n);
  }
  // A negative count can only come from a damaged file; it holds no entries a reader takes.
  header.count = std::max<std::int16_t>(logformat::DecodeCount(bytes), 0);
  return header;
}

bool LogViewerModel::ReadEntries(IFile& file, std::int64_t first, std::int64_t count,
                                 std::vector<std::string>& out) const {
  // Save() asks for 0 entries when nothing was appended; that succeeds without a seek.
  if (count <= 0) return true;
  if (!file.Seek(static_cast<std::int64_t>(kCountSize) + first * static_cast<std::int64_t>(kEntrySize))) {
    return false;
  }
  // One read for the whole run; a failing or short read keeps the complete entries before it.
  std::string buffer(static_cast<std::size_t>(count) * kEntrySize, '\0');
  std::size_t got = 0;
  while (got < buffer.size()) {
    const std::int64_t n = file.Read(buffer.data() + got, buffer.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The division drops an entry cut off in the middle: 200 bytes give 2 entries, and the last 40
  // bytes are ignored.
  const std::size_t complete = got / kEntrySize;
  out.reserve(out.size() + complete);
  for (std::size_t i = 0; i < complete; ++i) {
    out.push_back(logformat::EntryText(buffer.data() + i * kEntrySize));
  }
  return true;
}

LogViewerModel::Status LogViewerModel::Load() {
  m_entries.clear();
  m_nDeleted = 0;
  m_deletedRows.clear();
  m_firstDeleted = {};
  m_lastDeleted = {};
  m_nEntryCount = 0;
  // Stays true until the very end, so whichever early return is taken, Save() will not overwrite a
  // log that was not read.
  m_bLoadFailed = true;
  m_nLastError = 0;
  auto file = m_files.Open(m_strLogFile, OpenMode::kReadExisting);
  if (!file) {
    m_nLastError = m_files.LastError();
    return Status::kCantOpen;
  }
  const Header header = ReadCount(*file);
  if (header.status != Status::kOk) {
    m_nLastError = file->LastError();
    return header.status;
  }
  m_nEntryCount = header.count;
  const auto limit = static_cast<std::int64_t>(EffectiveLimit());
  // With 500 entries and a limit of 100, reading starts at entry 400. The 400 older ones never
  // enter the list, so a later Save() drops them from the file.
  const std::int64_t shown = std::min<std::int64_t>(m_nEntryCount, limit);
  if (!ReadEntries(*file, m_nEntryCount - shown, shown, m_entries)) {
    m_nLastError = file->LastError();
    m_entries.clear();
    return Status::kCantRead;
  }
  (void)file->Close();
  m_bLoadFailed = false;
  return Status::kOk;
}

void LogViewerModel::DeleteItems(const std::vector<std::size_t>& listIndexes) {
  const std::size_t size = m_entries.size();
  std::vector<bool> doomed(size, false);
  for (const std::size_t index : listIndexes) {
    // Flags by position make order and duplicates harmless: of 5 items, list index 0 marks
    // position 4.
    if (index < size) doomed[size - 1 - index] = true;
  }
  // The row each item had at Load(): its index plus the deleted rows before it.
  std::vector<std::size_t> newlyDeleted;
  std::size_t row = 0;
  std::size_t before = 0;
  for (std::size_t i = 0; i < size; ++i, ++row) {
    // Skips rows deleted by earlier calls, which must be in ascending order. If rows 1 and 2 of
    // 0..4 are gone, the item now at position 1 steps over both and gets row 3.
    while (before < m_deletedRows.size() && m_deletedRows[before] == row) {
      ++before;
      ++row;
    }
    if (!doomed[i]) continue;
    newlyDeleted.push_back(row);
    // m_nDeleted is raised only at the end of the call, so the size test is needed to pick out the
    // very first deletion. From then on the two records only move outwards.
    if (m_nDeleted == 0 && newlyDeleted.size() == 1) {
      m_firstDeleted = {row, m_entries[i]};
      m_lastDeleted = m_firstDeleted;
    } else if (row < m_firstDeleted.row) {
      m_firstDeleted = {row, m_entries[i]};
    } else if (row > m_lastDeleted.row) {
      m_lastDeleted = {row, m_entries[i]};
    }
  }
  std::vector<std::size_t> rows;
  // Both inputs ascend, as std::merge requires, and the result does too, which the row search of
  // the next call relies on.
  std::merge(m_deletedRows.begin(), m_deletedRows.end(), newlyDeleted.begin(), newlyDeleted.end(),
             std::back_inserter(rows));
  m_deletedRows = std::move(rows);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!doomed[i]) {
      // Closes the gaps in place and keeps the order. The test avoids moving a string onto itself,
      // which could lose its text.
      if (kept != i) m_entries[kept] = std::move(m_entries[i]);
      ++kept;
    }
  }
  m_nDeleted += size - kept;
  m_entries.resize(kept);
}

std::vector<std::size_t> LogViewerModel::AllListIndexes() const {
  std::vector<std::size_t> all(m_entries.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

LogViewerModel::Status LogViewerModel::Save() {
  // Returns before the error is reset, so ErrorDetails() can still give the reason of the failed
  // Load().
  if (m_bLoadFailed) return Status::kOk;
  m_nLastError = 0;
  {
    // Opened in a block of its own, so the file object is gone before the log is replaced below.
    auto file = m_files.Open(m_strLogFile, OpenMode::kReadExisting);
    if (!file) {
      m_nLastError = m_files.LastError();
      return Status::kCantOpen;
    }
    const Header header = ReadCount(*file);
    if (header.status != Status::kOk) {
      m_nLastError = file->LastError();
      return header.status;
    }
    std::vector<std::string> appended;
    // Below the count seen at opening the log has rolled over: all of its entries are new.
    const std::int64_t first = header.count >= m_nEntryCount ? m_nEntryCount : 0;
    // If Load() saw 500 entries and the log now counts 503, entries 500 to 502 are read; if it now
    // counts 12, entries 0 to 11 are.
    if (!ReadEntries(*file, first, header.count - first, appended)) {
      m_nLastError = file->LastError();
      return Status::kCantRead;
    }
    (void)file->Close();
    m_entries.insert(m_entries.end(), std::make_move_iterator(appended.begin()),
                     std::make_move_iterator(appended.end()));
  }
  const std::size_t kept = std::min(m_entries.size(), EffectiveLimit());
  std::string content(kCountSize + kept * kEntrySize, '\0');
  logformat::EncodeCount(static_cast<std::int16_t>(kept),
                         reinterpret_cast<unsigned char*>(content.data()));
  // The cut falls on the oldest: 503 entries with a limit of 100 are written from position 403 on.
  const std::size_t from = m_entries.size() - kept;
  for (std::size_t i = 0; i < kept; ++i) {
    const std::string entry = logformat::MakeEntry(m_entries[from + i]);
    std::copy(entry.begin(), entry.end(), content.begin() + static_cast<std::ptrdiff_t>(kCountSize + i * kEntrySize));
  }
  // Status has no value for a failed write, so that too is reported as kCantOpen.
  if (!WriteFileAtomically(m_files, m_strLogFile, content, LinkAtPath::kReplaceLink,
                           &m_nLastError)) {
    return Status::kCantOpen;
  }
  return Status::kOk;
}

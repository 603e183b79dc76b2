/*
 * Turns the serial line's reads, errors and port events into archive records and appends them to
 * the current day's file through the output queue. Record is the way in: it gathers reads in
 * memory or queues a record, once BeginFile has prepared the file for a new day or data directory.
 * HandOver, which the queue also calls back before it writes, encodes the gathered reads for the
 * path still in m_path.
 */
#include "raw/RawArchive.h"

#include <vector>

#include "app/CQuorvixApp.h"
#include "audit/AuditClock.h"
#include "output/COutputQueue.h"
#include "platform/FileSystem.h"

RawArchive::RawArchive(CQuorvixApp& app, const IAuditClock& clock) : m_app(app), m_clock(clock) {
  m_app.OutputQueue().SetBeforeWrite([this] { HandOver(); });
}

// A read still gathered here would go with what the queue saves at a stop, which hands it over.
RawArchive::~RawArchive() { m_app.OutputQueue().SetBeforeWrite({}); }

void RawArchive::Record(raw::RawKind kind, std::uint8_t flags, std::string_view bytes) {
  if (!m_app.Raw().bOn) return;
  const std::int64_t ms = m_clock.NowMs();
  // A joined payload may reach kMaxPayload exactly: 4000 gathered bytes take 96 more, while 97
  // start a new record.
  if (kind == raw::RawKind::kRead && m_bGathering && ms == m_gatheredMs &&
      (m_gatheredFlags & raw::kFlagErrorWithRead) == 0 &&
      m_gathered.size() + bytes.size() <= raw::kMaxPayload) {
    m_gathered.append(bytes);
    m_gatheredFlags |= flags;
    return;
  }
  // Must come before BeginFile moves m_path, or a read gathered before midnight would land in the
  // next day's file.
  HandOver();
  const std::int64_t day = raw::DayOf(ms);
  if (m_path.empty() || day != m_day || m_app.GetDataDir() != m_dataDir) {
    m_day = day;
    m_dataDir = m_app.GetDataDir();
    std::string folder = m_dataDir;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    BeginFile(folder + "RAW/" + raw::DayName(ms) + ".QRW", day);
  }
  if (m_bBlocked) return;
  if (kind == raw::RawKind::kRead) {
    m_bGathering = true;
    m_gatheredFlags = flags;
    m_gatheredMs = ms;
    m_gathered.assign(bytes);
    return;
  }
  (void)m_app.OutputQueue().Append(m_path, raw::EncodeRecord(kind, flags, ms, bytes), false, false);
}

void RawArchive::HandOver() {
  if (!m_bGathering) return;
  // Cleared before the append, since the queue may call back here before it writes; the nested
  // call then returns at once.
  m_bGathering = false;
  (void)m_app.OutputQueue().Append(
      m_path, raw::EncodeRecord(raw::RawKind::kRead, m_gatheredFlags, m_gatheredMs, m_gathered),
      false, false);
}

void RawArchive::BeginFile(const std::string& path, std::int64_t day) {
  m_path = path;
  m_bBlocked = false;
  IFileSystem& files = m_app.Files();
  COutputQueue& queue = m_app.OutputQueue();
  queue.SetRecordFile(path, raw::EncodeHeader());  // its faults say bytes, its spill reads
  RemoveOld(DirectoryOf(path), day);
  if (!files.Exists(path)) {
    queue.QueueCreate(path);
    (void)queue.Append(path, raw::EncodeHeader(), false, false);
    return;
  }
  std::string bytes;
  if (!ReadWholeFile(files, path, bytes, OpenMode::kReadUnlocked)) return;  // its appends fail as theirs
  const raw::RawContent content = raw::Decode(bytes);
  if (!content.bArchive) {
    // A header torn by a power cut is made again; a file of another kind is not ours to change.
    const std::string header = raw::EncodeHeader();
    // Only a proper prefix of the header counts as torn: five matching bytes are replaced, and an
    // empty file matches too. Anything else blocks the file until BeginFile runs again.
    if (bytes.size() >= header.size() || header.compare(0, bytes.size(), bytes) != 0) {
      m_bBlocked = true;
      return;
    }
    if (!bytes.empty()) CutTo(path, 0);
    (void)queue.Append(path, header, false, false);
    return;
  }
  if (content.nTornBytes != 0) CutTo(path, static_cast<std::int64_t>(content.nWholeBytes));
}

void RawArchive::CutTo(const std::string& path, std::int64_t size) {
  if (auto file = m_app.Files().Open(path, OpenMode::kReadWriteExisting)) {
    if (file->Truncate(size) && file->Sync()) (void)file->Close();
  }
}

void RawArchive::RemoveOld(const std::string& folder, std::int64_t today) {
  const int keepDays = m_app.Raw().nKeepDays;
  if (keepDays <= 0) return;
  IFileSystem& files = m_app.Files();
  std::vector<DirectoryEntry> entries;
  if (!files.ListDirectory(folder, entries)) return;
  bool removed = false;
  for (const DirectoryEntry& entry : entries) {
    std::int64_t day = 0;
    if (!entry.bRegular || !raw::DayOfFileName(entry.name, day)) continue;
    // With 7 days kept and today 20000, day 19993 goes and 19994 stays. Remove stands first in the
    // || so that it runs for each old file, even after one was removed.
    if (day <= today - keepDays) removed = files.Remove(folder + entry.name) || removed;
  }
  if (removed) (void)files.SyncDirectory(folder);
}

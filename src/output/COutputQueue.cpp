#include "output/COutputQueue.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "output/OutputFileNames.h"
#include "platform/FileSystem.h"

namespace {
// A failure that told no errno is taken for an I/O error: its data is kept, not dropped.
constexpr int kUnknownError = EIO;
int KnownError(int error) { return error != 0 ? error : kUnknownError; }
}  // namespace

COutputQueue::Fate COutputQueue::Append(const std::string& path, std::string bytes, bool bLine,
                                        bool bNow) {
  if (m_nBytes + bytes.size() > kMaxWaitingBytes) {
    if (bLine) ++m_dropped[path];
    if (m_pListener != nullptr) m_pListener->OnOutputChanged();
    return Fate::kDropped;
  }
  const bool deferred = m_bDeferred && !bNow;
  if (deferred && m_nUntried > 0 && m_nUntriedBytes + bytes.size() > kMaxBatchBytes) {
    m_nBatchLost += WriteAll();
  }
  Unit unit;
  unit.path = path;
  unit.bytes = std::move(bytes);
  unit.seq = m_nNextSeq++;
  unit.bLine = bLine;
  m_nBytes += unit.bytes.size();
  if (bLine) ++m_nLines;
  const std::uint64_t seq = unit.seq;
  m_units.push_back(std::move(unit));
  if (deferred) {
    ++m_nUntried;
    m_nUntriedBytes += m_units.back().bytes.size();
    return Fate::kQueued;
  }

  m_nCurrent = seq;
  m_currentFate = Fate::kWaiting;
  (void)WriteAll();
  m_nCurrent = 0;
  return m_currentFate;
}

void COutputQueue::QueueCreate(const std::string& path) {
  Unit unit;
  unit.path = path;
  unit.seq = m_nNextSeq++;
  unit.bCreate = true;
  m_units.push_back(std::move(unit));
}

int COutputQueue::LinesOf(const std::vector<const Unit*>& units, std::uint64_t except) const {
  int lines = 0;
  for (const Unit* unit : units) {
    if (unit->bLine && unit->seq != except) ++lines;
  }
  return lines;
}

int COutputQueue::Flush() {
  const int lost = m_nBatchLost + WriteAll();
  m_nBatchLost = 0;
  return lost;
}

int COutputQueue::WriteAll() {
  m_nUntried = 0;
  m_nUntriedBytes = 0;
  if (m_units.empty()) return 0;
  int lost = 0;
  bool changed = false;
  std::set<std::string> done;  // files tried in this flush
  for (std::size_t i = 0; i < m_units.size();) {
    const std::string path = m_units[i].path;
    if (done.count(path) != 0) {
      ++i;
      continue;
    }
    done.insert(path);
    std::vector<const Unit*> units;
    for (std::size_t j = i; j < m_units.size(); ++j) {
      if (m_units[j].path == path) units.push_back(&m_units[j]);
    }
    const bool hasCurrent = std::any_of(units.begin(), units.end(),
                                        [&](const Unit* u) { return u->seq == m_nCurrent; });
    const int error = WriteFile(path, units);
    if (error != 0 && IsPassingError(error)) {
      // The file's units wait; the outage is told once.
      auto [it, isNew] = m_outages.try_emplace(path);
      it->second.path = path;
      it->second.error = error;
      if (isNew && m_pListener != nullptr) m_pListener->OnOutputWaiting(path, error);
      changed = true;
      ++i;
      continue;
    }
    if (error == 0) {
      if (hasCurrent) m_currentFate = Fate::kWritten;
      m_losses.erase(path);
      if (const auto it = m_outages.find(path); it != m_outages.end()) {
        m_outages.erase(it);
        std::uint64_t dropped = 0;
        if (const auto d = m_dropped.find(path); d != m_dropped.end()) {
          dropped = d->second;
          m_dropped.erase(d);
        }
        if (m_pListener != nullptr) m_pListener->OnOutputResumed(path, dropped);
        changed = true;
      }
    } else {
      if (hasCurrent) m_currentFate = Fate::kLost;
      const int earlier = LinesOf(units, m_nCurrent);
      const int lines = LinesOf(units, 0);
      Loss& loss = m_losses[path];
      loss.path = path;
      loss.error = error;
      loss.lines += static_cast<std::uint64_t>(lines);
      lost += lines;
      m_outages.erase(path);
      m_dropped.erase(path);
      if (earlier > 0 && m_pListener != nullptr) m_pListener->OnOutputLost(path, earlier, error);
      changed = true;
    }
    // Remove the file's units, keeping the order of the others.
    std::size_t kept = i;
    for (std::size_t j = i; j < m_units.size(); ++j) {
      if (m_units[j].path == path) {
        m_nBytes -= m_units[j].bytes.size();
        if (m_units[j].bLine) --m_nLines;
      } else {
        if (kept != j) m_units[kept] = std::move(m_units[j]);
        ++kept;
      }
    }
    m_units.resize(kept);
  }
  // A large batch or backlog leaves no capacity behind once it is written.
  if (m_units.empty()) m_units.shrink_to_fit();
  if (changed && m_pListener != nullptr) m_pListener->OnOutputChanged();
  return lost;
}

int COutputQueue::WriteFile(const std::string& path, const std::vector<const Unit*>& units) {
  const bool create = std::any_of(units.begin(), units.end(), [](const Unit* u) { return u->bCreate; });
  if (create) {
    // The protocol's folder may wait to be made too (one level: the data directory is never
    // made); its entry is on the disk before the file is named in it.
    std::string folder = DirectoryOf(path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && !m_files.IsDirectory(folder)) {
      if (!m_files.MakeDirectory(folder)) {
        const int error = m_files.LastError();
        if (!m_files.IsDirectory(folder)) return KnownError(error);
      }
      (void)SyncFolderOf(m_files, folder);
    }
  }
  // The file's units go out in one write: a burst of lines costs one call, not one a line.
  std::string bytes;
  for (const Unit* unit : units) bytes += unit->bytes;
  auto file = m_files.Open(path, create ? OpenMode::kCreateOrOpen : OpenMode::kWriteExisting);
  if (!file) return KnownError(m_files.LastError());
  const std::int64_t size = file->Size();
  if (size < 0 || !file->Seek(size)) return KnownError(file->LastError());
  if (!bytes.empty() && !file->Write(bytes.data(), bytes.size())) {
    const int error = KnownError(file->LastError());
    // Never half a unit followed by another: the file goes back to its whole units.
    (void)file->Truncate(size);
    return error;
  }
  if (!bytes.empty() || create) {
    if (!file->Sync()) {
      const int error = KnownError(file->LastError());
      // The data may not be on the disk: written again rather than assumed.
      if (IsPassingError(error)) (void)file->Truncate(size);
      return error;
    }
  }
  if (!file->Close() && !IsPassingError(file->LastError())) return KnownError(file->LastError());
  if (create) (void)SyncFolderOf(m_files, path);
  return 0;
}

std::vector<COutputQueue::Outage> COutputQueue::Outages() const {
  std::vector<Outage> outages;
  for (const auto& [path, outage] : m_outages) {
    Outage o = outage;
    o.lines = 0;
    for (const Unit& unit : m_units) {
      if (unit.bLine && unit.path == path) ++o.lines;
    }
    if (const auto d = m_dropped.find(path); d != m_dropped.end()) o.dropped = d->second;
    outages.push_back(std::move(o));
  }
  return outages;
}

std::vector<COutputQueue::Loss> COutputQueue::Losses() const {
  std::vector<Loss> losses;
  for (const auto& [path, loss] : m_losses) losses.push_back(loss);
  return losses;
}

void COutputQueue::ClearLosses() {
  if (m_losses.empty()) return;
  m_losses.clear();
  if (m_pListener != nullptr) m_pListener->OnOutputChanged();
}

std::vector<COutputQueue::Leftover> COutputQueue::SaveLeftovers(const std::string& folder,
                                                                const std::string& stamp) {
  std::vector<Leftover> leftovers;
  std::vector<std::string> order;
  for (const Unit& unit : m_units) {
    if (std::find(order.begin(), order.end(), unit.path) == order.end()) order.push_back(unit.path);
  }
  for (const auto& [path, count] : m_dropped) {
    if (std::find(order.begin(), order.end(), path) == order.end()) order.push_back(path);
  }
  for (const std::string& path : order) {
    Leftover leftover;
    leftover.target = path;
    std::string bytes;
    for (const Unit& unit : m_units) {
      if (unit.path != path) continue;
      bytes += unit.bytes;
      if (unit.bLine) ++leftover.lines;
    }
    if (const auto d = m_dropped.find(path); d != m_dropped.end()) leftover.dropped = d->second;
    if (!bytes.empty()) {
      std::string name = EventNameOf(path);
      std::replace(name.begin(), name.end(), '/', '-');
      const std::string savedAs = folder + "QUORVIX-" + stamp + "-" + name;
      if (auto file = m_files.Open(savedAs, OpenMode::kCreateNew)) {
        const bool ok = file->Write(bytes.data(), bytes.size()) && file->Sync();
        if (file->Close() && ok) {
          (void)SyncFolderOf(m_files, savedAs);
          leftover.savedAs = savedAs;
        } else {
          (void)m_files.Remove(savedAs);
        }
      }
    }
    leftovers.push_back(std::move(leftover));
  }
  m_units.clear();
  m_nBytes = 0;
  m_nLines = 0;
  m_nUntried = 0;
  m_nUntriedBytes = 0;
  m_nBatchLost = 0;
  m_outages.clear();
  m_dropped.clear();
  if (m_pListener != nullptr) m_pListener->OnOutputChanged();
  return leftovers;
}

#include "output/COutputQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/OutputFileNames.h"
#include "platform/FileSystem.h"

namespace {
// A failure that told no errno is taken for an I/O error: its data is kept, not dropped.
constexpr int kUnknownError = EIO;
int KnownError(int error) { return error != 0 ? error : kUnknownError; }

// A file's first chunk starts this small and doubles up to kChunkBytes: the few lines of a
// drain cost little.
constexpr std::size_t kFirstChunkBytes = 1024;
// The bookkeeping of a chunk beyond its bytes: its entry in the deque and the allocator's
// header.
constexpr std::size_t kChunkOverhead = 24 + 16;
// The bookkeeping of a file that has units waiting, beyond its path: its list and map nodes
// with their allocator headers.
constexpr std::size_t kPendingOverhead = 256;
}  // namespace

std::size_t COutputQueue::CostOf(const Pending* pending, const std::string& path,
                                 std::size_t size) {
  std::size_t cost = 0;
  if (pending == nullptr) cost += kPendingOverhead + 2 * path.size();
  if (size == 0) return cost;
  if (pending != nullptr && !pending->chunks.empty()) {
    const Chunk& last = pending->chunks.back();
    if (last.capacity - last.size >= size) return cost;
    if (last.size + size <= kChunkBytes) {
      return cost + std::min(kChunkBytes, std::max(2 * last.capacity, last.size + size)) -
             last.capacity;
    }
  }
  const bool first = pending == nullptr || pending->chunks.empty();
  return cost + std::max(size, first ? kFirstChunkBytes : kChunkBytes) + kChunkOverhead;
}

COutputQueue::COutputQueue(IFileSystem& files) : m_files(files) {}

COutputQueue::~COutputQueue() = default;

COutputQueue::Pending& COutputQueue::PendingIn(
    PendingList& list, std::unordered_map<std::string, PendingList::iterator>& byPath,
    const std::string& path) {
  if (const auto it = byPath.find(path); it != byPath.end()) return *it->second;
  list.emplace_back();
  Pending& pending = list.back();
  pending.path = path;
  pending.occupied = CostOf(nullptr, path, 0);
  m_nOccupied += pending.occupied;
  byPath.emplace(path, std::prev(list.end()));
  return pending;
}

COutputQueue::Pending* COutputQueue::Behind(const std::string& path) {
  const auto it = m_behindByPath.find(path);
  return it == m_behindByPath.end() ? nullptr : &*it->second;
}

void COutputQueue::MoveUpBehind() {
  while (!m_behind.empty()) {
    const auto from = m_behind.begin();
    m_behindByPath.erase(from->path);
    const auto into = m_byPath.find(from->path);
    if (into == m_byPath.end()) {
      // Its units on the way are written (or lost): these are the file's now.
      m_queued.splice(m_queued.end(), m_behind, from);
      m_byPath.emplace(from->path, from);
      continue;
    }
    // They wait: these go behind them.
    Pending& to = *into->second;
    for (Chunk& chunk : from->chunks) to.chunks.push_back(std::move(chunk));
    to.bytes += from->bytes;
    to.lines += from->lines;
    const std::size_t bookkeeping = CostOf(nullptr, from->path, 0);
    to.occupied += from->occupied - bookkeeping;
    m_nOccupied -= bookkeeping;
    m_behind.erase(from);
  }
}

void COutputQueue::AddBytes(Pending& pending, const std::string& bytes) {
  const std::size_t size = bytes.size();
  if (size == 0) return;
  const std::size_t cost = CostOf(&pending, pending.path, size);
  Chunk* last = pending.chunks.empty() ? nullptr : &pending.chunks.back();
  if (last != nullptr && last->capacity - last->size < size && last->size + size <= kChunkBytes) {
    // The last chunk grows (to at most kChunkBytes).
    const std::size_t capacity = last->capacity + cost;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(data.get(), last->data.get(), last->size);
    last->data = std::move(data);
    last->capacity = capacity;
  } else if (last == nullptr || last->capacity - last->size < size) {
    Chunk chunk;
    chunk.capacity = cost - kChunkOverhead;
    chunk.data = std::make_unique_for_overwrite<char[]>(chunk.capacity);
    pending.chunks.push_back(std::move(chunk));
    last = &pending.chunks.back();
  }
  std::memcpy(last->data.get() + last->size, bytes.data(), size);
  last->size += size;
  pending.bytes += size;
  pending.occupied += cost;
  m_nOccupied += cost;
  m_nBytes += size;
}

void COutputQueue::Forget(PendingList::iterator it) {
  if (m_bIterating && it == m_itNext) m_itNext = std::next(it);
  m_nBytes -= it->bytes;
  m_nLines -= it->lines;
  m_nOccupied -= it->occupied;
  m_byPath.erase(it->path);
  m_queued.erase(it);
}

COutputQueue::Fate COutputQueue::Append(const std::string& requested, std::string bytes,
                                        bool bLine, bool bNow) {
  // A file that waited to be made and moved to another name (copied: a later move changes
  // the entry).
  std::string movedTo;
  if (!m_moved.empty()) movedTo = Redirected(requested);
  const std::string& path = movedTo.empty() ? requested : movedTo;
  const bool deferred = m_bDeferred && !bNow;
  // Looked up once: a line takes this path many thousand times a second.
  bool behind = !m_settling.empty() && m_settling.count(path) != 0;
  if (behind) {
    if (m_underway == nullptr) return Hold(requested, std::move(bytes), bLine, bNow);
    // Units of the file are on their way: one to be written at once waits for their outcome,
    // a deferred one queues behind them.
    if (!deferred) {
      Settle();
      behind = false;
    }
  }
  Pending* pending = nullptr;
  if (behind) {
    pending = Behind(path);
  } else if (const auto found = m_byPath.find(path); found != m_byPath.end()) {
    pending = &*found->second;
  }
  if (m_nOccupied + CostOf(pending, path, bytes.size()) > kMaxWaitingBytes) {
    // Full. What a drain queued goes out first (it is not the backlog's); then a file with
    // nothing waiting is written at once, and a unit for one that waits is dropped.
    if (m_nUntried > 0 || m_underway != nullptr) {
      m_nBatchLost += WriteAll();
      const auto again = m_byPath.find(path);
      pending = again == m_byPath.end() ? nullptr : &*again->second;
    }
    if (pending != nullptr) {
      if (bLine) {
        Outage& outage = m_outages[path];
        outage.path = path;
        ++outage.dropped;
      }
      if (m_pListener != nullptr) m_pListener->OnOutputChanged();
      return Fate::kDropped;
    }
    Pending& alone = PendingFor(path);
    AddBytes(alone, bytes);
    if (bLine) {
      ++alone.lines;
      ++m_nLines;
    }
    m_pCurrentPath = &path;
    m_bCurrentLine = bLine;
    m_currentFate = Fate::kDropped;
    int lost = 0;
    bool changed = false;
    const auto it = std::prev(m_queued.end());
    if (TryFile(it, lost, changed)) {
      // It would have to wait, and there is no room: dropped and counted.
      Forget(it);
      if (bLine) ++m_outages[path].dropped;
      changed = true;
    }
    m_pCurrentPath = nullptr;
    if (changed && m_pListener != nullptr) m_pListener->OnOutputChanged();
    return m_currentFate;
  }
  // The raw archive's records ride with the lines they bring: they do not shorten the lines'
  // batch (a batch of lines and its records cost one sync each), and have a bound of their own.
  // A line is never a record.
  const bool records = !bLine && !m_recordHeads.empty() && m_recordHeads.count(path) != 0;
  if (deferred && m_nUntried > 0 &&
      (records ? m_nUntriedRecordBytes + bytes.size() > kMaxBatchRecordBytes
               : m_nUntriedBytes + bytes.size() > kMaxBatchBytes)) {
    m_nBatchLost += WriteAll(true);
    behind = GoesBehind(path);
    pending = nullptr;
  }
  Pending& target = pending != nullptr ? *pending
                    : behind           ? PendingIn(m_behind, m_behindByPath, path)
                                       : PendingFor(path);
  AddBytes(target, bytes);
  if (bLine) {
    ++target.lines;
    ++m_nLines;
  }
  if (deferred) {
    ++m_nUntried;
    (records ? m_nUntriedRecordBytes : m_nUntriedBytes) += bytes.size();
    return Fate::kQueued;
  }

  m_pCurrentPath = &path;
  m_bCurrentLine = bLine;
  m_currentFate = Fate::kWaiting;
  (void)WriteAll();
  m_pCurrentPath = nullptr;
  return m_currentFate;
}

void COutputQueue::QueueCreate(const std::string& path, NextName nextName) {
  if (m_settling.count(path) != 0) Settle();
  // The names moved from are only looked up by appends to a file that waited: those of the
  // files waiting now are kept, older ones go, so the map stays small.
  if (m_moved.size() >= kMaxMoved) {
    for (auto it = m_moved.begin(); it != m_moved.end();) {
      it = m_byPath.count(it->second) != 0 ? std::next(it) : m_moved.erase(it);
    }
  }
  Pending& pending = PendingFor(path);
  pending.bCreate = true;
  pending.bExclusive = true;
  pending.nextName = std::move(nextName);
}

const std::string& COutputQueue::Redirected(const std::string& path) const {
  if (m_moved.empty()) return path;
  const auto it = m_moved.find(path);
  return it == m_moved.end() ? path : it->second;
}

bool COutputQueue::MoveToNextName(PendingList::iterator& it) {
  if (!it->nextName) return false;
  const std::string from = it->path;
  NewName next = it->nextName(from);
  if (next.path.empty() || next.path == from) return false;
  if (it->chosen.empty()) it->chosen = from;
  // Appends to any name it had go to the new one.
  for (auto& [name, to] : m_moved) {
    if (to == from) to = next.path;
  }
  m_moved[from] = next.path;
  if (const auto o = m_outages.find(from); o != m_outages.end()) {
    // The outage goes on under the new name; it was told once.
    const Outage moved = o->second;
    m_outages.erase(o);
    auto [target, isNew] = m_outages.try_emplace(next.path, moved);
    if (!isNew) target->second.dropped += moved.dropped;
    target->second.path = next.path;
  }
  m_byPath.erase(from);
  it->bExclusive = next.bExclusive;
  it->fault = next.fault;
  const auto other = m_byPath.find(next.path);
  if (other == m_byPath.end()) {
    // Its bookkeeping counts its path twice (the list and the map).
    it->occupied = it->occupied - 2 * from.size() + 2 * next.path.size();
    m_nOccupied = m_nOccupied - 2 * from.size() + 2 * next.path.size();
    it->path = next.path;
    m_byPath.emplace(next.path, it);
    return true;
  }
  // The fallback file has units waiting of its own: these go behind them.
  Pending& into = *other->second;
  for (const Chunk& chunk : it->chunks) AddBytes(into, std::string(chunk.data.get(), chunk.size));
  into.lines += it->lines;
  m_nLines += it->lines;
  into.bCreate = into.bCreate || !into.bMade;
  into.bExclusive = false;
  into.chosen = it->chosen;
  into.fault = it->fault;
  m_byPath.emplace(from, it);  // forgotten with it
  Forget(it);
  it = other->second;
  return true;
}

void COutputQueue::SetRecordFile(const std::string& path, std::string head) {
  m_recordHeads[path] = std::move(head);
}

int COutputQueue::Flush() {
  const int written = WriteAll();  // first: it takes in what was on its way
  const int lost = m_nBatchLost + written;
  m_nBatchLost = 0;
  return lost;
}

COutputQueue::Fate COutputQueue::Hold(const std::string& requested, std::string bytes, bool bLine,
                                      bool bNow) {
  m_held.push_back(HeldUnit{requested, std::move(bytes), bLine, bNow});
  return Fate::kQueued;
}

void COutputQueue::Settle() {
  if (m_underway == nullptr) return;
  int lost = 0;
  bool changed = false;
  FinishTogether(lost, changed);
  m_nBatchLost += lost;
  if (changed && m_pListener != nullptr) m_pListener->OnOutputChanged();
}

bool COutputQueue::TryFile(PendingList::iterator it, int& lost, bool& changed,
                           const int* written) {
  const bool hasCurrent = m_pCurrentPath != nullptr && *m_pCurrentPath == it->path;
  int error = written != nullptr ? *written : WriteFile(*it);
  // Another program made the name while both waited to make it: the next name, each as
  // exclusive as the first (every name tried is reserved as it is given).
  for (int moves = 0; error == EEXIST && it->bCreate && moves <= kSequenceCount; ++moves) {
    if (!MoveToNextName(it)) break;
    changed = true;
    error = WriteFile(*it);
  }
  const std::string path = it->path;
  if (error != 0 && IsPassingError(error)) {
    // The file's units wait; the outage is told once.
    auto [outage, isNew] = m_outages.try_emplace(path);
    outage->second.path = path;
    outage->second.error = error;
    if (isNew && m_pListener != nullptr) m_pListener->OnOutputWaiting(path, error);
    changed = true;
    return true;
  }
  const std::size_t lines = it->lines;
  const bool made = it->bMade;
  const std::string chosen = it->chosen.empty() ? path : it->chosen;
  const std::string fault = it->fault;
  const std::size_t bytes = it->bytes;
  Forget(it);
  if (error == 0) {
    if (hasCurrent) m_currentFate = Fate::kWritten;
    if (made && m_pListener != nullptr) m_pListener->OnWaitingFileMade(chosen, path, fault);
    EndLoss(path);
    if (const auto outage = m_outages.find(path); outage != m_outages.end()) {
      const std::uint64_t dropped = outage->second.dropped;
      m_outages.erase(outage);
      if (m_pListener != nullptr) m_pListener->OnOutputResumed(path, dropped);
      changed = true;
    }
    return false;
  }
  if (hasCurrent) m_currentFate = Fate::kLost;
  const std::size_t earlier = lines - (hasCurrent && m_bCurrentLine ? 1 : 0);
  Loss& loss = m_losses[path];
  loss.path = path;
  loss.error = error;
  loss.lines += lines;
  loss.bRecords = m_recordHeads.count(path) != 0;
  loss.bytes += bytes;
  lost += static_cast<int>(lines);
  if (const auto outage = m_outages.find(path); outage != m_outages.end()) {
    // What did not fit is lost with the rest, and counted with it.
    loss.lines += outage->second.dropped;
    m_outages.erase(outage);
  }
  if (earlier > 0 && m_pListener != nullptr) {
    m_pListener->OnOutputLost(path, static_cast<int>(earlier), error);
  }
  changed = true;
  return false;
}

void COutputQueue::BeforeWrite() {
  if (!m_beforeWrite || m_bBeforeWrite) return;
  m_bBeforeWrite = true;
  m_beforeWrite();
  m_bBeforeWrite = false;
}

int COutputQueue::WriteAll(bool overlap) {
  BeforeWrite();
  Settle();
  m_nUntried = 0;
  m_nUntriedBytes = 0;
  m_nUntriedRecordBytes = 0;
  if (m_queued.empty()) return 0;
  int lost = 0;
  bool changed = false;
  if (overlap && !m_bReplaying && !m_bIterating && m_settling.empty() &&
      std::all_of(m_queued.begin(), m_queued.end(), IsAppendOnly)) {
    // Only appends to files that exist: on their way, the drain goes on.
    std::vector<PendingList::iterator> run;
    run.reserve(m_queued.size());
    for (auto at = m_queued.begin(); at != m_queued.end(); ++at) run.push_back(at);
    BeginTogether(run);
    return 0;
  }
  // Files added meanwhile (none are) would be tried at the next call.
  const std::size_t count = m_queued.size();
  auto it = m_queued.begin();
  m_bIterating = true;
  for (std::size_t i = 0; i < count && it != m_queued.end();) {
    // Files that are only appended to, one after another in the queue: written together.
    std::vector<PendingList::iterator> run;
    for (auto at = it; at != m_queued.end() && i + run.size() < count && IsAppendOnly(*at); ++at) {
      run.push_back(at);
    }
    if (run.size() >= 2) {
      i += run.size();
      m_itNext = std::next(run.back());
      WriteTogether(run, lost, changed);
      it = m_itNext;
      continue;
    }
    m_itNext = std::next(it);
    (void)TryFile(it, lost, changed);
    it = m_itNext;
    ++i;
  }
  m_bIterating = false;
  if (changed && m_pListener != nullptr) m_pListener->OnOutputChanged();
  return lost;
}

bool COutputQueue::IsAppendOnly(const Pending& pending) {
  return !pending.bCreate && !pending.bMade && pending.bytes > 0;
}

void COutputQueue::WriteTogether(const std::vector<PendingList::iterator>& run, int& lost,
                                 bool& changed) {
  BeginTogether(run);
  FinishTogether(lost, changed);
}

void COutputQueue::BeginTogether(const std::vector<PendingList::iterator>& files) {
  // Files of records first: the raw archive holds a drain's reads before its lines are filed
  // (when they are made one after another).
  std::vector<PendingList::iterator> run = files;
  if (!m_recordHeads.empty()) {
    std::stable_partition(run.begin(), run.end(), [this](const PendingList::iterator& it) {
      return m_recordHeads.count(it->path) != 0;
    });
  }
  std::vector<AppendRequest> requests;
  requests.reserve(run.size());
  for (const PendingList::iterator& it : run) {
    AppendRequest request;
    request.path = it->path;
    request.pieces.reserve(it->chunks.size());
    for (const Chunk& chunk : it->chunks) request.pieces.push_back({chunk.data.get(), chunk.size});
    requests.push_back(std::move(request));
  }
  m_underway = m_files.BeginAppendTogether(requests);
  // What is appended meanwhile to a file written here waits until every outcome is taken in:
  // an outcome is that of the units written, not of the later ones.
  m_underwayPaths.clear();
  for (AppendRequest& request : requests) {
    m_settling.insert(request.path);
    m_underwayPaths.push_back(std::move(request.path));
  }
}

void COutputQueue::FinishTogether(int& lost, bool& changed) {
  if (m_underway == nullptr) return;
  const std::vector<AppendOutcome> outcomes = m_underway->Finish();
  m_underway.reset();
  const std::vector<std::string> paths = std::move(m_underwayPaths);
  m_underwayPaths.clear();
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const auto found = m_byPath.find(paths[k]);
    if (found == m_byPath.end()) continue;  // emptied meanwhile: what was written stays
    const AppendOutcome& outcome = k < outcomes.size() ? outcomes[k] : AppendOutcome{false, EIO};
    const int error = outcome.bOpened && outcome.error == 0 ? 0 : KnownError(outcome.error);
    (void)TryFile(found->second, lost, changed, &error);
  }
  m_settling.clear();
  MoveUpBehind();
  std::vector<HeldUnit> held;
  held.swap(m_held);
  const bool replaying = m_bReplaying;
  m_bReplaying = true;
  for (HeldUnit& unit : held) (void)Append(unit.path, std::move(unit.bytes), unit.bLine, unit.bNow);
  m_bReplaying = replaying;
}

int COutputQueue::WriteFile(Pending& pending) {
  const std::string& path = pending.path;
  const bool create = pending.bCreate;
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
  // The file's units go out with one write a chunk: a burst of lines costs one call, not one
  // a line.
  // Only the try that makes the file is exclusive: once made it is this program's, and
  // appended to like any other.
  const OpenMode mode = !create              ? OpenMode::kWriteExisting
                        : pending.bExclusive ? OpenMode::kCreateNew
                                             : OpenMode::kCreateOrOpen;
  std::vector<AppendPiece> pieces;
  pieces.reserve(pending.chunks.size());
  for (const Chunk& chunk : pending.chunks) pieces.push_back({chunk.data.get(), chunk.size});
  // A file made (by this call or one whose data did not all arrive) is synced even when empty.
  const bool made = create || pending.bMade;
  const AppendOutcome outcome = m_files.AppendPieces(path, mode, pieces, pending.bytes > 0 || made);
  if (!outcome.bOpened) return KnownError(outcome.error);
  if (create) {
    pending.bCreate = false;
    pending.bMade = true;
  }
  if (outcome.error != 0) return KnownError(outcome.error);
  if (made) (void)SyncFolderOf(m_files, path);
  return 0;
}

std::vector<COutputQueue::Outage> COutputQueue::Outages() const {
  std::vector<Outage> outages;
  outages.reserve(m_outages.size());
  for (const auto& [path, outage] : m_outages) {
    Outage o = outage;
    const auto it = m_byPath.find(path);
    o.lines = it == m_byPath.end() ? 0 : it->second->lines;
    o.bytes = it == m_byPath.end() ? 0 : it->second->bytes;
    o.bRecords = m_recordHeads.count(path) != 0;
    outages.push_back(std::move(o));
  }
  return outages;
}

std::vector<COutputQueue::Loss> COutputQueue::Losses() const {
  std::vector<Loss> losses;
  for (const auto& [path, loss] : m_losses) losses.push_back(loss);
  return losses;
}

bool COutputQueue::BeginsWith(const Pending& pending, const std::string& head) {
  std::size_t at = 0;
  for (const Chunk& chunk : pending.chunks) {
    if (at == head.size()) break;
    const std::size_t n = std::min(chunk.size, head.size() - at);
    if (head.compare(at, n, chunk.data.get(), n) != 0) return false;
    at += n;
  }
  return at == head.size();
}

void COutputQueue::EndLoss(const std::string& path) {
  const auto it = m_losses.find(path);
  if (it == m_losses.end()) return;
  const Loss loss = it->second;
  m_losses.erase(it);
  if (m_pListener != nullptr) m_pListener->OnLossEnded(loss.path, loss.lines, loss.error);
}

void COutputQueue::EndLosses() {
  while (!m_losses.empty()) EndLoss(m_losses.begin()->first);
}

void COutputQueue::ClearLosses() {
  if (m_losses.empty()) return;
  EndLosses();
  if (m_pListener != nullptr) m_pListener->OnOutputChanged();
}

std::vector<COutputQueue::Leftover> COutputQueue::SaveLeftovers(const std::string& folder,
                                                                const std::string& stamp) {
  BeforeWrite();
  Settle();
  std::vector<Leftover> leftovers;
  const auto save = [&](const std::string& path, const Pending* pending) {
    Leftover leftover;
    leftover.target = path;
    if (const auto o = m_outages.find(path); o != m_outages.end()) leftover.dropped = o->second.dropped;
    if (pending != nullptr) {
      leftover.lines = pending->lines;
      leftover.bUnmade = pending->bCreate;
    }
    const auto head = m_recordHeads.find(path);
    leftover.bRecords = head != m_recordHeads.end();
    if (pending != nullptr) leftover.bytes = pending->bytes;
    if (pending != nullptr && pending->bytes > 0) {
      std::string name = EventNameOf(path);
      std::replace(name.begin(), name.end(), '/', '-');
      const std::string savedAs = folder + "QUORVIX-" + stamp + "-" + name;
      if (auto file = m_files.Open(savedAs, OpenMode::kCreateNew)) {
        bool ok = true;
        if (leftover.bRecords && !BeginsWith(*pending, head->second)) {
          ok = file->Write(head->second.data(), head->second.size());
        }
        for (const Chunk& chunk : pending->chunks) {
          if (ok && chunk.size > 0) ok = file->Write(chunk.data.get(), chunk.size);
        }
        ok = ok && file->Sync();
        if (file->Close() && ok) {
          (void)SyncFolderOf(m_files, savedAs);
          leftover.savedAs = savedAs;
        } else {
          (void)m_files.Remove(savedAs);
        }
      }
    }
    leftovers.push_back(std::move(leftover));
  };
  for (const Pending& pending : m_queued) save(pending.path, &pending);
  for (const auto& [path, outage] : m_outages) {
    if (outage.dropped > 0 && m_byPath.count(path) == 0) save(path, nullptr);
  }
  m_queued.clear();
  m_byPath.clear();
  m_nBytes = 0;
  m_nLines = 0;
  m_nOccupied = 0;
  m_nUntried = 0;
  m_nUntriedBytes = 0;
  m_nUntriedRecordBytes = 0;
  m_nBatchLost = 0;
  m_outages.clear();
  m_moved.clear();
  if (m_pListener != nullptr) m_pListener->OnOutputChanged();
  return leftovers;
}

/*
 * Runs file system calls on a writer thread, so that a disk that stops answering holds a caller up
 * only for a limited time. A call becomes a job in a lane's queue, and the caller waits up to
 * m_answerWait for its slot to be filled. When the time runs out the lane counts as hung, further
 * calls to it fail with ETIMEDOUT, and what given-up writes did is undone on the writer thread
 * once it answers. A second lane can meanwhile serve paths outside the hung folder. Where both
 * locks are needed, m_mutex is taken before a lane's mutex.
 */
#include "platform/DiskWriter.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

// What one open file holds, and what it takes to take back what it did. Used on the writer
// thread, except the flags, which the callers set under the lane's mutex.
struct DiskWriter::FileState {
  std::unique_ptr<IFile> file;
  std::string path;
  std::int64_t sizeAtOpen = -1;  // -1: open for reading, nothing to take back
  // Follows the position of the real file, so that SaveOld can read elsewhere and then return to
  // it.
  std::int64_t pos = 0;
  // Bytes written over, as they were before (put back last first).
  std::vector<std::pair<std::int64_t, std::string>> saved;
  bool bCreated = false;    // made by its open
  bool bTemporary = false;  // CreateTemporary's
  bool bGivenUp = false;    // a call of it failed for a writer that hangs: taken back
  bool bClosed = false;
};

// One writer thread and the calls that wait for it.
struct DiskWriter::Lane {
  struct Job {
    std::string path;
    std::function<void()> run;
  };

  // Jobs use it without the mutex, which is sound because one thread runs them one after another.
  std::unique_ptr<IFileSystem> target;  // used on the writer thread only
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable answered;
  std::deque<Job> jobs;
  bool bStop = false;
  bool bRunning = false;
  std::string currentPath;  // the job that runs
  Clock::time_point currentSince;
  // Set by Hang and cleared in Loop only when the queue is empty, so the undoing jobs have run
  // before new calls are let in.
  bool bHung = false;  // a call was given up: every call fails at once until the jobs are done
  std::string hungPath;
  Clock::time_point hungSince;
  // May name a path twice; Holds only asks whether it is there. Emptied together with bHung.
  std::vector<std::string> held;  // paths of what is taken back
  std::shared_ptr<Callback> onAnswered;
  std::thread thread;

  // Called with `mutex` held.
  void Push(std::string path, std::function<void()> run) {
    jobs.push_back(Job{std::move(path), std::move(run)});
    wake.notify_one();
  }
  // Needs `mutex` held. The path noted is that of the running job, which may belong to another
  // caller: a call that only waited in the queue behind it times out just the same. The time noted
  // is when that job began, not when the wait ended.
  void Hang() {
    bHung = true;
    hungPath = bRunning ? currentPath : (jobs.empty() ? std::string() : jobs.front().path);
    hungSince = bRunning ? currentSince : Clock::now();
    held.push_back(hungPath);
  }
  [[nodiscard]] bool Holds(const std::string& path) const {
    return std::find(held.begin(), held.end(), path) != held.end();
  }
  void Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      // A stop does not drop waiting jobs. The loop returns only when the queue is empty, so
      // closings and undoings already queued still run.
      wake.wait(lock, [this] { return bStop || !jobs.empty(); });
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      bRunning = true;
      currentPath = job.path;
      currentSince = Clock::now();
      // Jobs lock this mutex themselves to hand over their results, and callers must be able to
      // queue or time out while the disk is busy. Running a job with the lock held would deadlock.
      lock.unlock();
      job.run();
      lock.lock();
      bRunning = false;
      bool tell = false;
      // An empty queue means that the hung job and the undoing jobs queued behind it are done.
      // Clearing the flag earlier would let a new call reach a file that is about to be changed
      // back.
      if (bHung && jobs.empty()) {
        bHung = false;
        held.clear();
        tell = true;
      }
      // Wakes the callers waiting for a slot as well as WaitForAnswer and EndLane; each tests its
      // own condition again.
      answered.notify_all();
      if (tell && onAnswered) {
        // The copy keeps the callback object alive during the call, and the lock is released so
        // that the callback can use this lane.
        const auto call = onAnswered;
        lock.unlock();
        (*call)();
        lock.lock();
      }
    }
  }
};

namespace {

using FileState = DiskWriter::FileState;

// Keeps the bytes of [from, to) of the file as they are, to be put back.
void SaveOld(FileState& state, std::int64_t from, std::int64_t to) {
  if (to <= from) return;
  std::string old(static_cast<std::size_t>(to - from), '\0');
  std::int64_t got = 0;
  if (state.file->Seek(from)) got = state.file->Read(old.data(), old.size());
  (void)state.file->Seek(state.pos);
  if (got <= 0) return;
  old.resize(static_cast<std::size_t>(got));
  state.saved.emplace_back(from, std::move(old));
}

// On the writer thread: the file back as it was at its open (and gone when it was a temporary
// one), closed.
void TakeBack(FileState& state, IFileSystem& files) {
  if (state.file) {
    if (state.sizeAtOpen >= 0) {
      // Last first matters when writes overlap: the oldest copy of a byte goes in last and wins.
      // Bytes added beyond the old end are not saved, as the truncation to sizeAtOpen removes
      // them.
      for (auto it = state.saved.rbegin(); it != state.saved.rend(); ++it) {
        if (state.file->Seek(it->first)) (void)state.file->Write(it->second.data(), it->second.size());
      }
      (void)state.file->Truncate(state.sizeAtOpen);
      (void)state.file->Sync();
    }
    (void)state.file->Close();
    state.file.reset();
  }
  // Also reached when the file is already closed, so a temporary file whose close was given up is
  // removed too.
  if (state.bTemporary) (void)files.Remove(state.path);
}

}  // namespace

// An open file of the writer: its calls run on the lane it was opened on.
class DiskWriter::WriterFile final : public IFile {
 public:
  WriterFile(DiskWriter& owner, std::shared_ptr<Lane> lane, std::shared_ptr<FileState> state)
      : m_owner(owner), m_lane(std::move(lane)), m_state(std::move(state)) {}
  // Closing is left to the writer thread and not waited for, so destroying a file cannot block on
  // the disk. The job shares the state, which therefore outlives this object. A file given up
  // already has a TakeBack job that closes it, and a closed one has nothing left to close.
  ~WriterFile() override {
    const std::lock_guard lock(m_lane->mutex);
    if (m_state->bGivenUp || m_state->bClosed) return;
    m_lane->Push(m_state->path, [state = m_state] { state->file.reset(); });
  }
  WriterFile(const WriterFile&) = delete;
  WriterFile& operator=(const WriterFile&) = delete;

  bool Seek(std::int64_t offset) override {
    return Do<bool>([offset](FileState& s, int& error) {
      if (!s.file->Seek(offset)) return (error = s.file->LastError()), false;
      s.pos = offset;
      return true;
    }, false);
  }
  bool SeekToEnd() override {
    return Do<bool>([](FileState& s, int& error) {
      if (!s.file->SeekToEnd()) return (error = s.file->LastError()), false;
      // The underlying call reports no offset, so the new position is taken from the file's size.
      s.pos = s.file->Size();
      return true;
    }, false);
  }
  std::int64_t Read(void* buffer, std::size_t size) override {
    // The job reads into a buffer it shares, not into the caller's. A read that was given up may
    // still finish later, when the caller's buffer is gone.
    auto got = std::make_shared<std::string>();
    const std::int64_t n = Do<std::int64_t>([got, size](FileState& s, int& error) {
      got->resize(size);
      const std::int64_t read = s.file->Read(got->data(), size);
      if (read < 0) {
        error = s.file->LastError();
      } else {
        s.pos += read;
      }
      return read;
    }, -1);
    if (n > 0) std::copy_n(got->data(), static_cast<std::size_t>(n), static_cast<char*>(buffer));
    return n;
  }
  bool Write(const void* data, std::size_t size) override {
    // The bytes are copied for the same reason: the job may run after the caller has given up and
    // reused its memory.
    return Do<bool>([bytes = std::string(static_cast<const char*>(data), size)](FileState& s,
                                                                               int& error) {
      // Only bytes that existed at the open need saving. With 100 bytes at the open, a write of 20
      // at position 90 saves 90 to 99; the 10 beyond go with the truncation.
      if (s.sizeAtOpen >= 0 && s.pos < s.sizeAtOpen) {
        SaveOld(s, s.pos, std::min<std::int64_t>(s.pos + static_cast<std::int64_t>(bytes.size()),
                                                 s.sizeAtOpen));
      }
      if (!s.file->Write(bytes.data(), bytes.size())) return (error = s.file->LastError()), false;
      s.pos += static_cast<std::int64_t>(bytes.size());
      return true;
    }, false);
  }
  bool Sync() override {
    return Do<bool>([](FileState& s, int& error) {
      return s.file->Sync() || ((error = s.file->LastError()), false);
    }, false);
  }
  bool Close() override {
    const bool closed = Do<bool>([](FileState& s, int& error) {
      const bool ok = s.file->Close();
      if (!ok) error = s.file->LastError();
      // What was written and synced stays: a close that hangs takes nothing back.
      s.sizeAtOpen = -1;
      s.file.reset();
      return ok;
    }, false);
    const std::lock_guard lock(m_lane->mutex);
    // Set even when the close reported an error, because the file object is gone either way. Later
    // calls then fail with EBADF, and the destructor queues nothing.
    if (!m_state->bGivenUp) m_state->bClosed = true;
    return closed;
  }
  std::int64_t Size() override {
    return Do<std::int64_t>([](FileState& s, int& error) {
      const std::int64_t size = s.file->Size();
      if (size < 0) error = s.file->LastError();
      return size;
    }, -1);
  }
  bool Truncate(std::int64_t size) override {
    return Do<bool>([size](FileState& s, int& error) {
      // The tail about to be cut is saved first. Shortening a file of 100 bytes to 40 keeps bytes
      // 40 to 99, which TakeBack writes back at 40.
      if (s.sizeAtOpen >= 0 && size < s.sizeAtOpen) SaveOld(s, size, s.sizeAtOpen);
      return s.file->Truncate(size) || ((error = s.file->LastError()), false);
    }, false);
  }
  int LastError() const override { return m_nError; }

 private:
  // Runs `work` on the file on the writer thread; gives the file up when the writer hangs.
  template <class R>
  R Do(std::function<R(FileState&, int&)> work, R failed) {
    struct Slot {
      R result{};
      int error = 0;
      bool bDone = false;
      bool bGivenUp = false;
    };
    std::unique_lock lock(m_lane->mutex);
    if (m_state->bClosed) {
      m_nError = EBADF;
      return failed;
    }
    // A hung lane costs this file too, even if another file's call hung. The call cannot be made,
    // and going on later without it would leave a gap in the file. The state lasts: after the lane
    // recovers, this object still answers ETIMEDOUT and the file has to be opened anew.
    if (m_state->bGivenUp || m_lane->bHung) {
      GiveUp();
      m_nError = ETIMEDOUT;
      return failed;
    }
    auto slot = std::make_shared<Slot>();
    // A plain pointer is enough, since the lane's thread holds the lane while jobs run. A shared
    // pointer inside the lane's own queue would make the lane hold itself.
    Lane* lane = m_lane.get();
    m_lane->Push(m_state->path, [lane, slot, state = m_state, work = std::move(work)] {
      int error = 0;
      R result = state->file ? work(*state, error) : R{};
      if (!state->file && error == 0) error = EBADF;
      const std::lock_guard inner(lane->mutex);
      if (slot->bGivenUp) return;
      slot->result = result;
      slot->error = error;
      slot->bDone = true;
    });
    if (m_lane->answered.wait_for(lock, m_owner.m_answerWait, [&] { return slot->bDone; })) {
      m_nError = slot->error;
      return slot->result;
    }
    // The order counts: the slot is marked and the lane set to hung before GiveUp queues the
    // undoing, all under one lock, so no other call gets in between.
    slot->bGivenUp = true;
    m_lane->Hang();
    GiveUp();
    // TellUnanswered takes m_mutex, and LaneFor takes a lane's mutex while holding m_mutex.
    // Keeping the lane locked here could deadlock the two.
    lock.unlock();
    m_owner.TellUnanswered();
    m_nError = ETIMEDOUT;
    return failed;
  }
  // With the lane's mutex held: what the file did is taken back once the writer answers.
  void GiveUp() {
    if (m_state->bGivenUp) return;
    m_state->bGivenUp = true;
    m_lane->held.push_back(m_state->path);
    Lane* lane = m_lane.get();
    m_lane->Push(m_state->path, [lane, state = m_state] { TakeBack(*state, *lane->target); });
  }

  // Used by Do, so the DiskWriter has to outlive calls on its files. The destructor needs only the
  // lane.
  DiskWriter& m_owner;
  std::shared_ptr<Lane> m_lane;
  std::shared_ptr<FileState> m_state;
  int m_nError = 0;
};

namespace {

// The target is made on the calling thread before the writer thread starts, and from then on only
// jobs use it. The thread's function holds the lane, which keeps it alive even after the
// DiskWriter has let go of it.
std::shared_ptr<DiskWriter::Lane> NewLane(const DiskWriter::MakeTarget& make,
                                          std::shared_ptr<DiskWriter::Callback> onAnswered) {
  auto lane = std::make_shared<DiskWriter::Lane>();
  lane->target = make();
  lane->onAnswered = std::move(onAnswered);
  lane->thread = std::thread([self = lane] {
    // Named for top -H and the debugger.
    (void)pthread_setname_np(pthread_self(), "disk writer");
    self->Loop();
  });
  return lane;
}

// Lets the lane's thread end: joined when its jobs end within `wait`, else left to end by
// itself (it holds the lane).
void EndLane(const std::shared_ptr<DiskWriter::Lane>& lane, std::chrono::milliseconds wait) {
  std::unique_lock lock(lane->mutex);
  lane->bStop = true;
  lane->wake.notify_one();
  // A hung lane is not waited for at all. With a wait of 0 the condition is still tested once, so
  // a lane that is already idle is joined and not detached.
  const bool idle = !lane->bHung && lane->answered.wait_for(lock, wait, [&] {
    return lane->jobs.empty() && !lane->bRunning;
  });
  lock.unlock();
  if (idle) {
    // With no job left and bStop set, the loop has no disk work to wait for.
    lane->thread.join();
  } else {
    lane->thread.detach();
  }
}

}  // namespace

DiskWriter::DiskWriter(MakeTarget makeTarget, std::chrono::milliseconds answerWait)
    : m_makeTarget(std::move(makeTarget)),
      m_answerWait(answerWait),
      m_onAnswered(std::make_shared<Callback>()) {
  m_lane = NewLane(m_makeTarget, m_onAnswered);
}

DiskWriter::~DiskWriter() {
  // The older lane gets no time to finish, while the current one gets the usual answer time. In
  // total the destructor waits for jobs about as long as one call would.
  if (m_firstLane) EndLane(m_firstLane, std::chrono::milliseconds(0));
  EndLane(m_lane, m_answerWait);
}

void DiskWriter::SetOnUnanswered(std::function<void()> call) {
  const std::lock_guard lock(m_mutex);
  m_onUnanswered = std::move(call);
}

void DiskWriter::SetOnAnswered(std::function<void()> call) {
  // The lanes share this one object, so a callback set now also reaches lanes made earlier. It has
  // its own mutex because a writer thread may be about to call it.
  const std::lock_guard lock(m_onAnswered->mutex);
  m_onAnswered->call = std::move(call);
}

// Runs on the thread whose call timed out. The function is copied and called without m_mutex, so
// it may itself call Hung or OpenSecondLane, which lock it.
void DiskWriter::TellUnanswered() {
  std::function<void()> call;
  {
    const std::lock_guard lock(m_mutex);
    call = m_onUnanswered;
  }
  if (call) call();
}

std::optional<DiskWriter::Unanswered> DiskWriter::Hung() const {
  std::shared_ptr<Lane> lanes[2];
  {
    const std::lock_guard lock(m_mutex);
    lanes[0] = m_firstLane;
    lanes[1] = m_lane;
  }
  // The older lane comes first, so when both hang the earlier trouble is the one reported.
  for (const auto& lane : lanes) {
    if (!lane) continue;
    const std::lock_guard lock(lane->mutex);
    if (lane->bHung) return Unanswered{lane->hungPath, lane->hungSince};
  }
  return std::nullopt;
}

bool DiskWriter::WaitForAnswer(Clock::time_point until) {
  std::shared_ptr<Lane> lanes[2];
  {
    const std::lock_guard lock(m_mutex);
    lanes[0] = m_firstLane;
    lanes[1] = m_lane;
  }
  // Both lanes share the one deadline, so two hung lanes do not double the wait. With nothing hung
  // it returns true at once.
  bool all = true;
  for (const auto& lane : lanes) {
    if (!lane) continue;
    std::unique_lock lock(lane->mutex);
    if (!lane->answered.wait_until(lock, until, [&] { return !lane->bHung; })) all = false;
  }
  return all;
}

// Refuses while the older lane still hangs, so there are never more than two lanes, and also when
// the current one answers. Otherwise the hung lane becomes m_firstLane and new calls go to a fresh
// one.
bool DiskWriter::OpenSecondLane() {
  const std::lock_guard lock(m_mutex);
  if (m_firstLane) {
    const std::lock_guard first(m_firstLane->mutex);
    if (m_firstLane->bHung) return false;
  }
  {
    const std::lock_guard current(m_lane->mutex);
    if (!m_lane->bHung) return false;
  }
  // Reached only when the older lane has recovered. Its lock above has been released by now, as
  // EndLane takes it again.
  if (m_firstLane) EndLane(m_firstLane, std::chrono::milliseconds(0));
  m_firstLane = m_lane;
  {
    // The disk that hangs is the data directory's, or the folder of the call.
    const std::lock_guard first(m_firstLane->mutex);
    const std::string& hung = m_firstLane->hungPath;
    const bool inData = !m_dataDir.empty() && hung.compare(0, m_dataDir.size(), m_dataDir) == 0;
    // For a hung path /mnt/a/x.TXT outside the data directory this is "/mnt/a/". A path without a
    // slash gives an empty folder, since npos + 1 is 0; LaneFor then refuses only the held paths.
    m_heldFolder = inData ? m_dataDir : hung.substr(0, hung.rfind('/') + 1);
  }
  m_lane = NewLane(m_makeTarget, m_onAnswered);
  if (!m_dataDir.empty()) {
    const std::lock_guard current(m_lane->mutex);
    // First in the new queue: m_mutex is still held, so LaneFor cannot hand the lane out before
    // this job is in it.
    m_lane->Push({}, [lane = m_lane.get(), dir = m_dataDir] {
      lane->target->SetDataDirectory(dir);
    });
  }
  return true;
}

// Null means the call must fail now. While the older lane hangs, its held paths and folder are
// refused, because the new lane could otherwise write a file that the old one will still change
// back, or hang on the same disk. Other paths go to the current lane, which may itself hang;
// SubmitFor tests that.
std::shared_ptr<DiskWriter::Lane> DiskWriter::LaneFor(const std::string& path) const {
  const std::lock_guard lock(m_mutex);
  if (m_firstLane) {
    const std::lock_guard first(m_firstLane->mutex);
    if (m_firstLane->bHung &&
        (m_firstLane->Holds(path) ||
         (!m_heldFolder.empty() && path.compare(0, m_heldFolder.size(), m_heldFolder) == 0))) {
      return nullptr;
    }
  }
  return m_lane;
}

// The answer of one call, shared by the job and its caller. The lane's mutex guards it, so bDone
// and bGivenUp cannot both win.
template <class R>
struct DiskWriter::Slot {
  R result{};
  int error = 0;
  bool bDone = false;
  bool bGivenUp = false;
};

// Needs the lane's mutex held. `late` runs only when the caller has given up: it gets the result
// nobody took and undoes what the work did. As part of the same job it finishes before the lane
// can count as answering again.
template <class R>
std::shared_ptr<DiskWriter::Slot<R>> DiskWriter::Submit(
    const std::shared_ptr<Lane>& lane, const std::string& path,
    std::function<R(IFileSystem&, int&)> work, std::function<void(IFileSystem&, R&)> late) {
  auto slot = std::make_shared<Slot<R>>();
  Lane* raw = lane.get();
  lane->Push(path, [raw, slot, work = std::move(work), late = std::move(late)] {
    int error = 0;
    R result = work(*raw->target, error);
    {
      const std::lock_guard inner(raw->mutex);
      if (!slot->bGivenUp) {
        slot->result = std::move(result);
        slot->error = error;
        slot->bDone = true;
        return;
      }
    }
    if (late) late(*raw->target, result);
  });
  return slot;
}

// Comes in with the lane's mutex held. On true it is still held, so the slot can be read; on false
// it has been released, because the callback must run without it.
template <class R>
bool DiskWriter::Await(Lane& lane, std::unique_lock<std::mutex>& lock, Slot<R>& slot) {
  if (lane.answered.wait_for(lock, m_answerWait, [&] { return slot.bDone; })) {
    m_nError = slot.error;
    return true;
  }
  slot.bGivenUp = true;
  lane.Hang();
  lock.unlock();
  TellUnanswered();
  m_nError = ETIMEDOUT;
  return false;
}

// Tests for a hang and queues the job under one lock, so no call slips into a lane that has just
// hung. With a slot returned the lock stays held for Await. Null means refused, and the lock may
// or may not be held then.
template <class R>
std::shared_ptr<DiskWriter::Slot<R>> DiskWriter::SubmitFor(
    const std::string& path, std::function<R(IFileSystem&, int&)> work,
    std::function<void(IFileSystem&, R&)> late, std::shared_ptr<Lane>& lane,
    std::unique_lock<std::mutex>& lock) {
  lane = LaneFor(path);
  if (lane) {
    lock = std::unique_lock(lane->mutex);
    if (!lane->bHung) return Submit<R>(lane, path, std::move(work), std::move(late));
  }
  m_nError = ETIMEDOUT;
  return nullptr;
}

template <class R>
R DiskWriter::Call(const std::string& path, std::function<R(IFileSystem&, int&)> work, R failed,
                   std::function<void(IFileSystem&, R&)> late, std::shared_ptr<Lane>* usedLane) {
  // Declared before the lock so that it is destroyed after it: the mutex lives in the lane and
  // must still exist when it is released.
  std::shared_ptr<Lane> lane;
  std::unique_lock<std::mutex> lock;
  const auto slot = SubmitFor<R>(path, std::move(work), std::move(late), lane, lock);
  if (usedLane != nullptr) *usedLane = lane;
  if (!slot) return failed;
  return Await(*lane, lock, *slot) ? std::move(slot->result) : failed;
}

std::unique_ptr<IFile> DiskWriter::Wrap(std::shared_ptr<Lane> lane,
                                        std::shared_ptr<FileState> state) {
  return std::make_unique<WriterFile>(*this, std::move(lane), std::move(state));
}

namespace {

// An open file's state once `file` is open at `path`.
std::shared_ptr<FileState> Opened(std::unique_ptr<IFile> file, const std::string& path,
                                  bool bReading) {
  auto state = std::make_shared<FileState>();
  state->path = path;
  // Asked before any write, this is the length TakeBack returns to. Files opened for reading keep
  // -1 and are only closed.
  if (!bReading) state->sizeAtOpen = file->Size();
  state->file = std::move(file);
  return state;
}

// The answer of an open that was given up: the file closed, and gone when the open made it.
void CloseLate(IFileSystem& files, std::shared_ptr<FileState>& state) {
  // Null when the open itself failed late, which leaves nothing to undo.
  if (!state) return;
  state->file.reset();
  if (state->bCreated || state->bTemporary) (void)files.Remove(state->path);
}

}  // namespace

std::unique_ptr<IFile> DiskWriter::OpenThrough(const std::string& path, OpenWork open,
                                               std::string* openedPath) {
  std::shared_ptr<Lane> lane;
  auto state = Call<std::shared_ptr<FileState>>(path, std::move(open), nullptr, CloseLate, &lane);
  if (!state) return nullptr;
  // Copied here on the caller's thread, not in the job, so a late open never writes to the
  // caller's string. It stays unchanged when the open fails.
  if (openedPath != nullptr) *openedPath = state->path;
  // The file's calls stay on the lane that opened it, also once a second lane is opened.
  return Wrap(lane, std::move(state));
}

std::unique_ptr<IFile> DiskWriter::Open(const std::string& path, OpenMode mode) {
  return OpenThrough(
      path,
      [path, mode](IFileSystem& files, int& error) -> std::shared_ptr<FileState> {
        const bool maybeMade = mode == OpenMode::kCreateOrOpen || mode == OpenMode::kCreateTruncate;
        // Has to be asked before the open, after which the file exists in either case. The answer
        // decides whether an open that finishes too late removes the file: one that was there
        // before must stay.
        const bool existed = maybeMade && files.Exists(path);
        auto file = files.Open(path, mode);
        if (!file) {
          error = files.LastError();
          return nullptr;
        }
        const bool reading = mode == OpenMode::kReadExisting || mode == OpenMode::kReadUnlocked;
        auto opened = Opened(std::move(file), path, reading);
        opened->bCreated = mode == OpenMode::kCreateNew || (maybeMade && !existed);
        return opened;
      });
}

std::unique_ptr<IFile> DiskWriter::CreateTemporary(const std::string& beside,
                                                   std::string& tempPath) {
  return OpenThrough(
      beside,
      [beside](IFileSystem& files, int& error) -> std::shared_ptr<FileState> {
        std::string made;
        auto file = files.CreateTemporary(beside, made);
        if (!file) {
          error = files.LastError();
          return nullptr;
        }
        auto opened = Opened(std::move(file), made, false);
        opened->bTemporary = true;
        return opened;
      },
      &tempPath);
}

namespace {

// A call of the file system that gives true or false and sets LastError.
template <class F>
std::function<bool(IFileSystem&, int&)> Flag(F call) {
  // The error is fetched in the same job, before another call can change the target's LastError.
  // On success it stays 0.
  return [call](IFileSystem& files, int& error) {
    const bool ok = call(files);
    if (!ok) error = files.LastError();
    return ok;
  };
}

}  // namespace

// False can also mean that the disk did not answer. m_nError is ETIMEDOUT then, so a caller must
// not take false alone as proof that the name is free.
bool DiskWriter::Exists(const std::string& path) {
  return Call<bool>(path, Flag([path](IFileSystem& f) { return f.Exists(path); }), false);
}

bool DiskWriter::IsDirectory(const std::string& path) {
  return Call<bool>(path, Flag([path](IFileSystem& f) { return f.IsDirectory(path); }), false);
}

bool DiskWriter::MakeDirectory(const std::string& path) {
  return Call<bool>(path, Flag([path](IFileSystem& f) { return f.MakeDirectory(path); }), false);
}

bool DiskWriter::Remove(const std::string& path) {
  return Call<bool>(path, Flag([path](IFileSystem& f) { return f.Remove(path); }), false);
}

bool DiskWriter::Rename(const std::string& from, const std::string& to) {
  // The lane is picked by the new name, which is also the path reported if the call hangs.
  return Call<bool>(to, Flag([from, to](IFileSystem& f) { return f.Rename(from, to); }), false);
}

bool DiskWriter::SyncDirectory(const std::string& path) {
  return Call<bool>(path, Flag([path](IFileSystem& f) { return f.SyncDirectory(path); }), false);
}

bool DiskWriter::ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  // Filled by the job in place of the caller's vector, which may be gone when a late listing ends.
  // On failure the caller gets an empty list, not a partial one.
  auto listed = std::make_shared<std::vector<DirectoryEntry>>();
  const bool ok = Call<bool>(
      path, Flag([path, listed](IFileSystem& f) { return f.ListDirectory(path, *listed); }), false);
  entries = ok ? std::move(*listed) : std::vector<DirectoryEntry>{};
  return ok;
}

std::string DiskWriter::ResolveLinks(const std::string& path) {
  std::string resolved = Call<std::string>(
      path, [path](IFileSystem& f, int&) { return f.ResolveLinks(path); }, path);
  // A path that could not be resolved, or not in time, comes back as it was given.
  return resolved.empty() ? path : resolved;
}

namespace {

// One append with its bytes of its own (the caller's may change once it is given up), and
// what it did, for its taking back.
struct CopiedAppend {
  std::string path;
  OpenMode mode = OpenMode::kWriteExisting;
  bool bSync = true;
  std::string bytes;
  // Only the lengths are kept, and Write makes the pointers anew, since moving this object could
  // move its bytes. Pieces of 3, 5 and 2 bytes become one string of 10 with starts at 0, 3 and 8.
  std::vector<std::size_t> sizes;
  bool bMade = false;
  WrittenAppend written;  // its outcome and the file's length before, once written

  CopiedAppend(std::string at, OpenMode how, const std::vector<AppendPiece>& pieces, bool sync)
      : path(std::move(at)), mode(how), bSync(sync) {
    std::size_t total = 0;
    for (const AppendPiece& piece : pieces) total += piece.size;
    bytes.reserve(total);
    sizes.reserve(pieces.size());
    for (const AppendPiece& piece : pieces) {
      bytes.append(piece.data, piece.size);
      sizes.push_back(piece.size);
    }
  }
  // The first step: the file opened and written; its writeback started when `startWriteback`.
  void Write(IFileSystem& files, bool startWriteback) {
    const bool maybeMade = mode == OpenMode::kCreateOrOpen || mode == OpenMode::kCreateTruncate;
    // As in DiskWriter::Open, this has to be known before the file is opened, so that TakeBack
    // removes only a file this append made.
    const bool existed = maybeMade && files.Exists(path);
    std::vector<AppendPiece> pieces;
    pieces.reserve(sizes.size());
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
      pieces.push_back({bytes.data() + at, size});
      at += size;
    }
    written = WriteAppendByCalls(files, path, mode, pieces, bSync, startWriteback);
    bMade = written.outcome.bOpened && (mode == OpenMode::kCreateNew || (maybeMade && !existed));
  }
  // The second: synced and closed.
  void End() { (void)EndAppendByCalls(written); }
  [[nodiscard]] const AppendOutcome& Outcome() const { return written.outcome; }
  void Make(IFileSystem& files) {
    Write(files, false);
    End();
  }
  // Given up: the file as it was before.
  void TakeBack(IFileSystem& files) const {
    if (!written.outcome.bOpened) return;
    if (bMade) {
      (void)files.Remove(path);
      return;
    }
    // Without the former length nothing can be cut off, so the file is left alone. With it,
    // cutting back to that length is enough for an append, which adds at the end.
    if (written.sizeBefore < 0) return;
    if (auto file = files.Open(path, OpenMode::kWriteExisting)) {
      (void)file->Truncate(written.sizeBefore);
      (void)file->Sync();
      (void)file->Close();
    }
  }
};

using CopiedAppends = std::vector<CopiedAppend>;

}  // namespace

AppendOutcome DiskWriter::AppendPieces(const std::string& path, OpenMode mode,
                                       const std::vector<AppendPiece>& pieces, bool bSync) {
  auto copy = std::make_shared<CopiedAppend>(path, mode, pieces, bSync);
  const bool done = Call<bool>(
      path,
      [copy](IFileSystem& files, int& error) {
        copy->Make(files);
        error = copy->Outcome().error;
        // True says only that the writer answered. Whether the append worked is in the copy's
        // outcome, which is returned below.
        return true;
      },
      false, [copy](IFileSystem& files, bool&) { copy->TakeBack(files); });
  // Given up, the copy is the writer thread's still.
  return done ? copy->Outcome() : AppendOutcome{false, ETIMEDOUT};
}

// AppendTogether on its way: its appends (copied) are a job of the lane, whose answer Finish()
// waits for as Call does.
class DiskWriter::Underway final : public IAppendsUnderway {
 public:
  Underway(DiskWriter& owner, std::shared_ptr<Lane> lane, std::shared_ptr<Slot<bool>> slot,
           std::shared_ptr<CopiedAppends> copies)
      : m_owner(owner),
        m_lane(std::move(lane)),
        m_slot(std::move(slot)),
        m_copies(std::move(copies)) {}

  std::vector<AppendOutcome> Finish() override {
    if (m_slot) {
      std::unique_lock lock(m_lane->mutex);
      // The time allowed is counted from here, not from when the job was queued. Work the caller
      // did in between therefore gives the disk extra time.
      const bool done = m_owner.Await(*m_lane, lock, *m_slot);
      m_slot.reset();
      if (done) {
        std::vector<AppendOutcome> outcomes;
        outcomes.reserve(m_copies->size());
        // Read with the lane's mutex still held after a true Await. The outcomes keep the order of
        // the requests.
        for (const CopiedAppend& copy : *m_copies) outcomes.push_back(copy.Outcome());
        return outcomes;
      }
    }
    // Never made (the writer hangs), or given up: the copies are the writer thread's still.
    return std::vector<AppendOutcome>(m_copies->size(), AppendOutcome{false, ETIMEDOUT});
  }

 private:
  DiskWriter& m_owner;
  std::shared_ptr<Lane> m_lane;
  std::shared_ptr<Slot<bool>> m_slot;  // null: nothing went to the writer
  std::shared_ptr<CopiedAppends> m_copies;
};

std::unique_ptr<IAppendsUnderway> DiskWriter::BeginAppendTogether(
    const std::vector<AppendRequest>& requests) {
  // The code below picks the lane by the last request, so it needs at least one.
  if (requests.empty()) return IFileSystem::BeginAppendTogether(requests);
  auto copies = std::make_shared<CopiedAppends>();
  copies->reserve(requests.size());
  for (const AppendRequest& request : requests) {
    copies->emplace_back(request.path, request.mode, request.pieces, request.bSync);
  }
  std::shared_ptr<Lane> lane;
  std::unique_lock<std::mutex> lock;
  auto slot = SubmitFor<bool>(
      requests.back().path,
      [copies](IFileSystem& files, int&) {
        // Every file written, then each synced: their writebacks run at once and their syncs
        // can share the file system's journal commit.
        const bool several = copies->size() >= 2;
        for (CopiedAppend& copy : *copies) copy.Write(files, several);
        for (CopiedAppend& copy : *copies) copy.End();
        return true;
      },
      [copies](IFileSystem& files, bool&) {
        for (const CopiedAppend& copy : *copies) copy.TakeBack(files);
      },
      lane, lock);
  // Released so that the writer can take up the job while the caller goes on. There is no lock to
  // release when LaneFor refused the path. A null slot makes Finish report ETIMEDOUT for each
  // request.
  if (lock.owns_lock()) lock.unlock();
  return std::make_unique<Underway>(*this, lane, std::move(slot), std::move(copies));
}

std::vector<AppendOutcome> DiskWriter::AppendTogether(const std::vector<AppendRequest>& requests) {
  if (requests.empty()) return {};
  return BeginAppendTogether(requests)->Finish();
}

void DiskWriter::SetDataDirectory(const std::string& dataDir) {
  const std::lock_guard lock(m_mutex);
  // Kept for OpenSecondLane, which passes it to a new lane and uses it to tell which folder hangs.
  m_dataDir = dataDir;
  for (const auto& lane : {m_firstLane, m_lane}) {
    if (!lane) continue;
    const std::lock_guard inner(lane->mutex);
    // Queued without waiting for an answer, also on a hung lane. Calls queued later on the same
    // lane run after it and see the new directory.
    lane->Push({}, [raw = lane.get(), dataDir] {
      raw->target->SetDataDirectory(dataDir);
    });
  }
}

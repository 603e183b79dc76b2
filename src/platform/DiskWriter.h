#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The file system of the core on a writer thread of its own: every call (writes and syncs of
// the output files, the event log, the profile, and every other) is made there, one after
// another in the order the callers make them, so that the disks see the calls of a
// synchronous program. The caller waits for its answer at most `answerWait`.
//
// A call that has not answered by then fails with ETIMEDOUT, an error that passes: what it was
// for waits, as it does on a full disk. While it has not answered, every further call fails at
// once with ETIMEDOUT and is never made. When it answers, what it did, and what the calls
// before it did on the same open file, is taken back, so that the disk holds what a failed call
// leaves: bytes written past the file's length at its open are cut off and bytes written over
// are put back; a file an unanswered open made is removed, and so is a temporary file. Only
// then does the next call go to the disk. Nothing is written twice: what waited is written
// again from the start, on the file as it was.
//
// At a stop during a stall, OpenSecondLane() lets what waits be saved elsewhere (beside the
// profile) on a writer thread of its own, while the first still waits for its disk.
class DiskWriter final : public IFileSystem {
 public:
  using Clock = std::chrono::steady_clock;
  using MakeTarget = std::function<std::unique_ptr<IFileSystem>()>;
  static constexpr std::chrono::milliseconds kAnswerWait{1000};

  struct Unanswered {
    std::string path;          // of the call that has not answered
    Clock::time_point since;   // when it was made
  };

  // Each writer thread gets a file system of its own from `makeTarget`, the first's at once.
  explicit DiskWriter(MakeTarget makeTarget, std::chrono::milliseconds answerWait = kAnswerWait);
  // Waits for the writer threads; one whose call never answers is left to end with the
  // process.
  ~DiskWriter() override;
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;

  // Called on the caller's thread when a call has not answered within the wait, and on the
  // writer thread once it has answered and what it did is taken back (never after it was set
  // again: an empty call stops it).
  void SetOnUnanswered(std::function<void()> call);
  void SetOnAnswered(std::function<void()> call);
  // The oldest call that has not answered; none when every call has.
  [[nodiscard]] std::optional<Unanswered> Hung() const;
  // Waits until every call has answered, or until `until`; true when every call has.
  bool WaitForAnswer(Clock::time_point until);
  // While a call has not answered: the calls from now on go to a new writer thread, except
  // those on the disk that hangs (the data directory when the call is below it, else the
  // call's folder) and on the files the first still takes back, which fail with ETIMEDOUT
  // until it has answered. false when nothing hangs, or a second writer
  // thread already waits for its own disk.
  bool OpenSecondLane();

  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncDirectory(const std::string& path) override;
  bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  [[nodiscard]] int LastError() const override { return m_nError; }
  void SetDataDirectory(const std::string& dataDir) override;
  std::string ResolveLinks(const std::string& path) override;
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside,
                                         std::string& tempPath) override;
  // One call on the writer thread (the pieces copied): what it appended is cut off again, and
  // a file it made removed, when it is given up.
  AppendOutcome AppendPieces(const std::string& path, OpenMode mode,
                             const std::vector<AppendPiece>& pieces, bool bSync) override;
  // One call on the writer thread for them all: every file opened and written, its writeback
  // started, then each synced and closed in their order, so that their syncs can share one
  // journal commit. Given up, each is taken back as AppendPieces is.
  std::vector<AppendOutcome> AppendTogether(const std::vector<AppendRequest>& requests) override;
  // AppendTogether without waiting: Finish() waits for the answer as a call does, and gives it
  // up as a call does when it has not come within the wait. While it is on its way, every
  // later call waits behind it.
  std::unique_ptr<IAppendsUnderway> BeginAppendTogether(
      const std::vector<AppendRequest>& requests) override;

  struct Lane;
  struct FileState;
  // A call the writer threads make, set and cleared under its own mutex.
  struct Callback {
    std::mutex mutex;
    std::function<void()> call;
    void operator()() {
      const std::lock_guard lock(mutex);
      if (call) call();
    }
  };

 private:
  class WriterFile;
  friend class WriterFile;

  // The lane the calls on `path` go to; null when `path` is held by a lane that hangs.
  std::shared_ptr<Lane> LaneFor(const std::string& path) const;
  // Runs `work` on the lane of `path` and waits for its answer. `late` runs on the writer
  // thread with the answer of a call that was given up.
  // `usedLane` gets the lane (null: none took the call).
  template <class R>
  R Call(const std::string& path, std::function<R(IFileSystem&, int&)> work, R failed,
         std::function<void(IFileSystem&, R&)> late = {},
         std::shared_ptr<Lane>* usedLane = nullptr);
  // Opens a file on the writer thread with `open`, its calls on the same lane from then on;
  // `openedPath` gets the path it opened.
  using OpenWork = std::function<std::shared_ptr<FileState>(IFileSystem&, int&)>;
  std::unique_ptr<IFile> OpenThrough(const std::string& path, OpenWork open,
                                     std::string* openedPath = nullptr);
  // Call in two steps. Submit, with the lane's mutex held, queues `work`; Await waits for its
  // answer with `lock` (of the lane's mutex) held, and gives the call up when it does not come
  // within the wait (false; `lock` is released then).
  template <class R>
  struct Slot;
  template <class R>
  std::shared_ptr<Slot<R>> Submit(const std::shared_ptr<Lane>& lane, const std::string& path,
                                  std::function<R(IFileSystem&, int&)> work,
                                  std::function<void(IFileSystem&, R&)> late);
  template <class R>
  bool Await(Lane& lane, std::unique_lock<std::mutex>& lock, Slot<R>& slot);
  // Submit on the lane of `path`, which `lane` gets, with `lock` taking its mutex; null (and
  // ETIMEDOUT) when no lane takes calls now.
  template <class R>
  std::shared_ptr<Slot<R>> SubmitFor(const std::string& path,
                                     std::function<R(IFileSystem&, int&)> work,
                                     std::function<void(IFileSystem&, R&)> late,
                                     std::shared_ptr<Lane>& lane,
                                     std::unique_lock<std::mutex>& lock);
  class Underway;
  std::unique_ptr<IFile> Wrap(std::shared_ptr<Lane> lane, std::shared_ptr<FileState> state);
  void TellUnanswered();

  MakeTarget m_makeTarget;
  std::chrono::milliseconds m_answerWait;
  mutable std::mutex m_mutex;  // the lanes and the callbacks
  std::shared_ptr<Lane> m_lane;
  std::shared_ptr<Lane> m_firstLane;  // the lane that hung when the second was opened
  std::function<void()> m_onUnanswered;
  std::shared_ptr<Callback> m_onAnswered;
  std::string m_dataDir;
  std::string m_heldFolder;  // what the second lane leaves alone
  int m_nError = 0;
};

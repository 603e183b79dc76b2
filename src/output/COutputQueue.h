#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class IAppendsUnderway;
class IFileSystem;

// Told by the output queue of what happens to lines after their append returned.
class IOutputListener {
 public:
  virtual ~IOutputListener() = default;
  // Appending to `path` failed with an error that passes (IsPassingError): its lines wait.
  // Once per outage of a file.
  virtual void OnOutputWaiting(const std::string& path, int error) = 0;
  // `path` was written again after an outage; `dropped` lines for it did not fit the backlog.
  virtual void OnOutputResumed(const std::string& path, std::uint64_t dropped) = 0;
  // `count` lines queued for `path` earlier were lost to an error that does not pass.
  virtual void OnOutputLost(const std::string& path, int count, int error) = 0;
  // The loss of `path` is over (the file was written again, or a new protocol started, or the
  // queue was emptied at a stop): `lines` lines were lost since it began, the last to `error`.
  virtual void OnLossEnded(const std::string& /*path*/, std::uint64_t /*lines*/, int /*error*/) {}
  // The figures of Outages() changed.
  virtual void OnOutputChanged() = 0;
  // A file that waited to be made (QueueCreate) is made, its first units on the disk: as
  // `chosen` itself, or, when another program had made a file of that name meanwhile, as
  // `made`, the name its units (and every later unit for `chosen`) went to instead. `fault`
  // says why when `made` is the fallback file ("no name left today in ...").
  virtual void OnWaitingFileMade(const std::string& /*chosen*/, const std::string& /*made*/,
                                 const std::string& /*fault*/) {}
};

// The writers' append path. Every unit the writers append (a header, a line's bytes, a
// 40-byte record) goes through here, in order.
//
// - Batching: while deferred (the receiver files the lines of one drain), units only queue;
//   Flush() then appends the units of each file with one open, lock, write, sync and close.
//   A drain holds at most kMaxBatchBytes of untried units: the append that would pass it
//   first writes those queued before it, as Flush() would. Otherwise each append is written
//   (and synced) before it returns.
// - Overlap: when the units the bound sends out are all appends to files that exist, they go
//   on their way (IFileSystem::BeginAppendTogether) and the drain goes on queueing meanwhile;
//   their outcomes are taken in, as Flush() would take them, before anything else is written
//   and before Flush() returns. Units for those files that come meanwhile queue behind them
//   (counted in the bound and the figures): a drain holds at most two batches.
// - Backlog: a write that fails with an error that passes keeps the file's units waiting in
//   memory, in order; they are written, oldest first and before any newer unit of that file,
//   at the next append or Flush(). A write that failed part-way is cut back to the file's
//   length before it, so a file only ever holds whole units. Other files go on meanwhile.
// - An error that does not pass (the file or its folder gone, permission refused) loses the
//   file's units that were tried, as a failed append always lost its line.
// - At most kMaxWaitingBytes of memory hold what waits, the bytes and their bookkeeping
//   together (OccupiedBytes()); a unit that does not fit is dropped and counted. A unit for a
//   file with nothing waiting is still written at once when the backlog is full.
//
// Each file's units are kept as one run of bytes in chunks of at most kChunkBytes (a larger
// unit has a chunk of its own) with the file's running figures beside them: an append, a retry
// and the figures cost the same however much waits, and a waiting line costs its bytes.
class COutputQueue {
 public:
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{64} << 20;
  static constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
  // Bytes of units queued while deferred that are written before more are queued. The
  // backlog of a file that cannot be written is not counted: kMaxWaitingBytes bounds it.
  static constexpr std::size_t kMaxBatchBytes = std::size_t{256} << 10;
  // The same for the units of files of records (SetRecordFile), counted apart.
  static constexpr std::size_t kMaxBatchRecordBytes = std::size_t{1} << 20;
  // Names of waiting creates that moved, kept for the appends that still use them.
  static constexpr std::size_t kMaxMoved = 1024;

  enum class Fate {
    kWritten,  // on the disk
    kQueued,   // deferred: written at the next Flush()
    kWaiting,  // in the backlog (an error that passes)
    kLost,     // an error that does not pass
    kDropped,  // the backlog is full
  };

  struct Outage {
    std::string path;
    int error = 0;              // errno of the last failure
    std::size_t lines = 0;      // lines waiting
    std::uint64_t dropped = 0;  // lines that did not fit
    bool bRecords = false;      // a file of records (SetRecordFile)
    std::size_t bytes = 0;      // bytes waiting
  };
  struct Loss {
    std::string path;
    int error = 0;
    std::uint64_t lines = 0;  // lines lost since the file was last written, those that did
                              // not fit the backlog before the error included
    bool bRecords = false;    // a file of records (SetRecordFile)
    std::uint64_t bytes = 0;  // bytes lost since the file was last written
  };
  struct Leftover {
    std::string target;   // the file the lines were meant for
    std::string savedAs;  // where they went ("" when they could not be saved)
    std::size_t lines = 0;
    std::uint64_t dropped = 0;
    bool bUnmade = false;  // the target still waited to be made: no file of this program's
    bool bRecords = false;  // a file of records (SetRecordFile)
    std::size_t bytes = 0;  // bytes that waited
  };
  // The name a waiting create moves to when its own was taken meanwhile.
  struct NewName {
    std::string path;         // "": none, the units are lost
    std::string fault;        // why, when it is the fallback file
    bool bExclusive = true;   // made only when no file has the name (the fallback: appended to)
  };
  // Called with the name found taken; every call may reserve the name it gives.
  using NextName = std::function<NewName(const std::string& taken)>;

  explicit COutputQueue(IFileSystem& files);
  ~COutputQueue();
  COutputQueue(const COutputQueue&) = delete;
  COutputQueue& operator=(const COutputQueue&) = delete;

  void SetListener(IOutputListener* pListener) { m_pListener = pListener; }
  // Called before the queue writes anything (and before it saves what waits at a stop), so
  // that a writer that gathers its units hands them over first; empty: none.
  void SetBeforeWrite(std::function<void()> call) { m_beforeWrite = std::move(call); }
  void SetDeferred(bool bDeferred) { m_bDeferred = bDeferred; }
  [[nodiscard]] bool IsDeferred() const { return m_bDeferred; }

  // Appends `bytes` to the existing file `requested` (or the name it moved to, see
  // QueueCreate). bLine: the unit is a received line (counted
  // in the figures and the losses); bNow: written at once even while deferred. The fate of
  // this unit; the fates of earlier units decided meanwhile go to the listener.
  Fate Append(const std::string& requested, std::string bytes, bool bLine, bool bNow);
  // Making `path` failed with an error that passes: it is made before its first unit is
  // written, exclusively. A file of that name that is there by then is another program's (it
  // chose the name while neither could make it): it is left alone, and the units go to the
  // name `nextName` gives (tried the same way), and so do later appends to `path`. Without
  // `nextName` they are lost (EEXIST). OnWaitingFileMade tells the name the file is made as.
  void QueueCreate(const std::string& path, NextName nextName = {});
  // The file at `path` holds records, not lines (the raw archive): its outages, losses and
  // leftovers say bytes, and a file its leftovers are saved in begins with `head` (unless the
  // bytes that waited begin with it already), so that it reads as a file of its kind.
  void SetRecordFile(const std::string& path, std::string head);

  // Writes what is queued or waiting. The number of lines lost, counting those a bounded
  // batch lost since the last Flush().
  int Flush();

  [[nodiscard]] bool HasWaiting() const { return !m_queued.empty(); }
  // Units queued while deferred that no Flush() has tried yet.
  [[nodiscard]] bool HasUntried() const { return m_nUntried > 0 || m_underway != nullptr; }
  [[nodiscard]] std::size_t WaitingLines() const { return m_nLines; }
  [[nodiscard]] std::size_t WaitingBytes() const { return m_nBytes; }
  // The memory what waits occupies: its bytes, the chunks' room and their bookkeeping.
  [[nodiscard]] std::size_t OccupiedBytes() const { return m_nOccupied; }
  // Bytes of the units queued while deferred that no write has tried yet, those of files of
  // records not counted.
  [[nodiscard]] std::size_t UntriedBytes() const { return m_nUntriedBytes; }
  [[nodiscard]] std::vector<Outage> Outages() const;
  [[nodiscard]] std::vector<Loss> Losses() const;
  // Forgets the losses (a new protocol started and its file is written).
  void ClearLosses();
  // At a stop: the losses are over and told so (OnLossEnded), without a change of the figures.
  void EndLosses();

  // At a stop: what still waits is written, per file, to a new file in `folder` named
  // "QUORVIX-" + `stamp` + "-" + the file's event name with '/' as '-', and the queue is
  // emptied. `stamp` should sort by time ("19960521-140233").
  std::vector<Leftover> SaveLeftovers(const std::string& folder, const std::string& stamp);

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  // What waits for one file, in order, and its figures.
  struct Pending {
    std::string path;
    std::deque<Chunk> chunks;
    std::size_t bytes = 0;
    std::size_t lines = 0;
    std::size_t occupied = 0;  // counted in m_nOccupied
    bool bCreate = false;      // to be made at its next write
    bool bExclusive = true;    // ... only when no file has its name
    bool bMade = false;        // made by a write not yet whole: its folder to sync, to be told
    std::string chosen;        // the name it was queued under, when it moved since
    std::string fault;         // why it moved to the fallback file
    NextName nextName;
  };
  using PendingList = std::list<Pending>;

  // What holding `size` more bytes for `pending` would add to the memory occupied.
  [[nodiscard]] static std::size_t CostOf(const Pending* pending, const std::string& path,
                                          std::size_t size);
  Pending& PendingFor(const std::string& path) { return PendingIn(m_queued, m_byPath, path); }
  Pending& PendingIn(PendingList& list,
                     std::unordered_map<std::string, PendingList::iterator>& byPath,
                     const std::string& path);
  void AddBytes(Pending& pending, const std::string& bytes);
  void Forget(PendingList::iterator it);
  // Writes the units of the file at `it`; true when they wait (an error that passes), else
  // the file is forgotten, its lines written or lost (counted in `lost`).
  // `written`: the outcome of a write made already (WriteTogether).
  bool TryFile(PendingList::iterator it, int& lost, bool& changed, const int* written = nullptr);
  // A file whose units only append to it (made, nothing to make): written with the others.
  [[nodiscard]] static bool IsAppendOnly(const Pending& pending);
  // The units of the files of `run` (append-only, in the queue's order) written with one
  // call, then taken in one after another as TryFile does.
  void WriteTogether(const std::vector<PendingList::iterator>& run, int& lost, bool& changed);
  // WriteTogether in two steps: the run's units go on their way; their outcomes are taken in.
  void BeginTogether(const std::vector<PendingList::iterator>& files);
  void FinishTogether(int& lost, bool& changed);
  // The outcomes of the units on their way taken in; the lines lost go to m_nBatchLost.
  void Settle();
  // Runs the call of SetBeforeWrite, once however often it appends meanwhile.
  void BeforeWrite();
  // Flush() without the losses of earlier bounded batches. `overlap`: units that can go on
  // their way do (a drain's bound).
  int WriteAll(bool overlap = false);
  // A unit the listeners append to a file whose outcome is taken in waits until it is.
  Fate Hold(const std::string& requested, std::string bytes, bool bLine, bool bNow);
  // A unit for `path` queues behind units of the file on their way.
  [[nodiscard]] bool GoesBehind(const std::string& path) const {
    return m_underway != nullptr && m_settling.count(path) != 0;
  }
  // The units of `path` queued behind those on their way; null when none.
  Pending* Behind(const std::string& path);
  // The units queued behind those on their way take their place once these are taken in.
  void MoveUpBehind();
  // One file's units written with one open; 0 on success, else the errno. A file made by the
  // call is no longer to be made.
  int WriteFile(Pending& pending);
  // The waiting create at `it` found its name taken: it moves to the next name. false when
  // there is none.
  bool MoveToNextName(PendingList::iterator& it);
  // The path appends to `path` go to: the name a waiting create moved to.
  [[nodiscard]] const std::string& Redirected(const std::string& path) const;
  void EndLoss(const std::string& path);
  [[nodiscard]] static bool BeginsWith(const Pending& pending, const std::string& head);

  IFileSystem& m_files;
  IOutputListener* m_pListener = nullptr;
  std::function<void()> m_beforeWrite;
  bool m_bBeforeWrite = false;  // it runs
  bool m_bDeferred = false;
  PendingList m_queued;  // files in the order of their oldest waiting unit
  std::unordered_map<std::string, PendingList::iterator> m_byPath;
  std::size_t m_nBytes = 0;
  std::size_t m_nLines = 0;
  std::size_t m_nOccupied = 0;
  std::size_t m_nUntried = 0;
  std::size_t m_nUntriedBytes = 0;
  std::size_t m_nUntriedRecordBytes = 0;
  int m_nBatchLost = 0;  // lines lost by bounded batches since the last Flush()
  // The file of the unit whose fate Append() hands back, and that fate as Flush() decided it.
  const std::string* m_pCurrentPath = nullptr;
  bool m_bCurrentLine = false;
  Fate m_currentFate = Fate::kWritten;
  std::map<std::string, Outage> m_outages;  // `lines` is taken from the file's Pending
  std::map<std::string, Loss> m_losses;
  // Names of waiting creates that were taken, and where their units went.
  std::map<std::string, std::string> m_moved;
  // WriteAll's next file: a file forgotten meanwhile moves it on.
  PendingList::iterator m_itNext;
  bool m_bIterating = false;
  std::map<std::string, std::string> m_recordHeads;  // SetRecordFile
  // While WriteTogether takes in its outcomes: the files it wrote, and what was appended to
  // them meanwhile.
  struct HeldUnit {
    std::string path;
    std::string bytes;
    bool bLine = false;
    bool bNow = false;
  };
  std::set<std::string> m_settling;
  std::vector<HeldUnit> m_held;
  // The units on their way (BeginTogether), the files they are for, and what queues behind
  // them for those files (in the order of its oldest unit, counted in the figures).
  std::unique_ptr<IAppendsUnderway> m_underway;
  PendingList m_behind;
  std::unordered_map<std::string, PendingList::iterator> m_behindByPath;
  std::vector<std::string> m_underwayPaths;
  bool m_bReplaying = false;  // held units are appended again: nothing goes on its way
};

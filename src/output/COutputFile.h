#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/AppTypes.h"
#include "output/COutputQueue.h"
#include "output/OutputResults.h"
#include "platform/Clock.h"

class IFileSystem;
class TakenFileNames;

// What every writer needs besides the line: the file system, the clock for file names, the
// data directory (with its final '/') and the fixed fallback file.
struct OutputContext {
  IFileSystem* files = nullptr;
  IClock* clock = nullptr;
  std::string dataDir;
  std::string fallbackPath;  // RECOVER.TXT in the home folder
  // The append path shared by the writers (batching and backlog); null: the writer has one
  // of its own.
  COutputQueue* queue = nullptr;
  // The names the run's earlier searches found taken; null: every search tests each name
  // from the day's first.
  TakenFileNames* taken = nullptr;
  // The fallback file as the log and the messages name it ("~/RECOVER.TXT"); empty: by its
  // event name.
  std::string fallbackName = {};
};

// Paths never exceed this many characters (259 and the terminator of the classic buffer);
// a longer one fails instead of being cut into another path.
inline constexpr std::size_t kMaxPath = 260;

// A writer for one protocol. It keeps no file open between calls and does not store the
// path: the document keeps the path and passes it to every call.
class COutputFile {
 public:
  explicit COutputFile(OutputContext context);
  virtual ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // pszSubdir: the two characters of the counter protocol number and a '/'. Fills pszPath with
  // the full path of the file it created (empty). The default does nothing and returns kCreated.
  //
  // The writers' versions make the subfolder when missing and create the day's first free
  // name there; the new (empty) file's folder entry is on the disk when kCreated comes back.
  // A name is free when no file has it and no earlier protocol of the run holds it for a file
  // that waits to be made. The protocol goes to the fallback file, which is created when
  // missing and otherwise appended to (never emptied), when
  //  - the subfolder cannot be made for an error that does not pass,
  //  - the file cannot be made for an error that does not pass (permission refused, a link
  //    planted in place of the subfolder),
  //  - all sequence numbers of the day are taken (no existing file is ever written into);
  // FaultText() then says why ("cannot make /data/05/: ...", "no name left today in
  // /data/05/ (100 used)"). kFailed when:
  //  - the path would not fit kMaxPath (or pszSubdir is malformed): pszPath is empty and
  //    nothing was made;
  //  - the fallback file could not be made: pszPath names it;
  //  - it was created but not closed cleanly or its folder entry not synced: pszPath names it
  //    and it stays, so the lines that follow still reach it (kFailed keeps the power-fail keys
  //    from naming a file that may not survive a power cut).
  // kPending when making the file (or its subfolder) failed with an error that passes:
  // pszPath names it (the first free name), the name is held for it (TakenFileNames), and the
  // lines for it wait in the backlog until folder and file can be made. The file is then made
  // exclusively: when another program on the same folder made a file of that name meanwhile,
  // the lines go to the next free name of the day (or the fallback file when none is left),
  // and the queue's listener is told (OnWaitingFileMade).
  [[nodiscard]] virtual CreateResult CreateOutputFile(const std::string& pszSubdir, std::string& pszPath);
  // Appends the header text and its terminator. The default writes nothing, returns TRUE.
  virtual BOOL WriteHeader(const std::string& strHeader, const std::string& pszPath,
                           int nTerminator);
  // Converts and appends one received line. The default does nothing and returns kHandled.
  [[nodiscard]] virtual LineResult WriteLine(const std::string& strLine, const std::string& pszPath);

  // Makes sure the protocol's subfolder of the data directory exists (one level; the data
  // directory itself is never made). A new subfolder's entry is synced to the disk; FALSE when
  // it cannot be made or synced.
  [[nodiscard]] BOOL EnsureSubdirectory(const std::string& pszSubdir);

  // A received line reaches the disk before WriteLine returns. While syncing is deferred (the
  // receiver files a burst of lines that arrived together), the lines wait in the append path
  // (COutputQueue) until SyncToDisk, which the receiver calls before it returns to the event
  // loop: then each file gets its lines with one open, write, sync and close. Headers and new
  // files are always written and synced at once.
  void SetDeferredSync(bool bDeferred);
  // Writes and syncs the lines that wait; false when some of them were lost.
  [[nodiscard]] bool SyncToDisk(const std::string& pszPath);
  // Makes (or keeps) the fallback file for a protocol that has no file of its own: pszPath
  // names it. kCreated, or kFailed when it cannot be made.
  [[nodiscard]] CreateResult CreateFallbackOutputFile(std::string& pszPath);
  // Why the last CreateOutputFile fell back to the fallback file ("" when it did not).
  [[nodiscard]] const std::string& FaultText() const { return m_strFault; }

  std::int16_t m_nFormat = 0;

 protected:
  // The file name of one sequence number on the given date ("" when it cannot be formed).
  using NameForSequence = std::string (*)(const std::string& pszSubdir, const LocalTime& date,
                                          int nSequence);

  // What a file that waits to be made moves to when another program takes its name first:
  // the next free name of the day in its folder (held like the first), or the fallback file
  // when none is left.
  [[nodiscard]] static COutputQueue::NextName NextNameAfter(
      IFileSystem& files, TakenFileNames* taken, const std::string& takenKey,
      const std::string& folder, const std::string& pszSubdir, const LocalTime& today,
      NameForSequence nameFor, const std::string& fallbackPath);
  // The naming schemes' common part: fallback, sequence search and creation (see
  // CreateOutputFile).
  [[nodiscard]] CreateResult CreateNumberedFile(const std::string& pszSubdir, NameForSequence nameFor,
                                        std::string& pszPath);
  enum class Durability { kNow, kMayDefer };
  // Appends the bytes to the existing file through the append path: written and synced now,
  // or with kMayDefer while syncing is deferred, at SyncToDisk; kept in the backlog while an
  // error that passes lasts. false when they were lost (an error that does not pass). A
  // kMayDefer unit counts as a received line.
  [[nodiscard]] bool AppendToFile(const std::string& pszPath, const char* data, std::size_t size,
                                  Durability durability);

  OutputContext m_context;

 private:
  CreateResult CreateFallbackFile(std::string& pszPath);

  std::unique_ptr<COutputQueue> m_pOwnQueue;
  COutputQueue* m_pQueue = nullptr;
  std::string m_strFault;
};

// The writer for an OutputFormat value, or null for a value without one.
[[nodiscard]] std::unique_ptr<COutputFile> CreateWriterForFormat(int nFormat,
                                                                 const OutputContext& context);

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// File access of the core, behind one interface (files, folders, renames, syncs), so that a
// test can fail any single call or count what reached the disk. No exception crosses it:
// every call reports success or failure.

enum class OpenMode {
  kReadExisting,       // read only; the file must exist; other writers are denied (shared lock)
  kReadWriteExisting,  // read and write; the file must exist; other writers are denied
  kWriteExisting,      // write only (appending); the file must exist; other writers are denied
  kCreateTruncate,     // read and write; created when missing, cut to length 0 when present
  kCreateOrOpen,       // read and write; created when missing, kept as it is when present
  kCreateNew,          // read and write; created, fails when the name exists (never empties a file)
  kReadUnlocked,       // read only; the file must exist; takes no lock, so a viewer that reads
                       // a file beside its writer never keeps the writer out
};

// Bytes to append, in place (AppendPieces).
struct AppendPiece {
  const char* data = nullptr;
  std::size_t size = 0;
};

// What AppendPieces did: whether the file opened, and the errno of the step that failed (0: all
// written, and synced when asked).
struct AppendOutcome {
  bool bOpened = false;
  int error = 0;
};

// One file's append of AppendTogether.
struct AppendRequest {
  std::string path;
  OpenMode mode = OpenMode::kWriteExisting;
  std::vector<AppendPiece> pieces;
  bool bSync = true;
};

// Appends begun with BeginAppendTogether whose outcomes the caller takes when it needs them.
class IAppendsUnderway {
 public:
  virtual ~IAppendsUnderway() = default;
  // One outcome a request, in their order, once they are made. Called once.
  [[nodiscard]] virtual std::vector<AppendOutcome> Finish() = 0;
};

// One entry of a folder, as ListDirectory gives it.
struct DirectoryEntry {
  std::string name;           // without the folder
  bool bDirectory = false;    // a folder (a symbolic link counts as what it names)
  bool bRegular = false;      // a regular file
  std::int64_t nSize = 0;     // bytes, for a regular file
  std::int64_t nModified = 0; // last modification, seconds since 1970 (UTC)
};

// An open file. Destroying it closes it (ignoring the result); call Close() to learn it.
class IFile {
 public:
  virtual ~IFile() = default;
  [[nodiscard]] virtual bool Seek(std::int64_t offset) = 0;  // from the start
  [[nodiscard]] virtual bool SeekToEnd() = 0;
  // Bytes read (0 at the end of the file), or -1 on an error.
  [[nodiscard]] virtual std::int64_t Read(void* buffer, std::size_t size) = 0;
  // Writes all bytes or fails.
  [[nodiscard]] virtual bool Write(const void* data, std::size_t size) = 0;
  // Forces the written data to the disk (fdatasync).
  [[nodiscard]] virtual bool Sync() = 0;
  // Starts writing the written data to the disk without waiting for it; only Sync() makes it
  // durable. The syncs of several files started so can share the file system's journal
  // commit. A hint: this default does nothing.
  virtual void StartWriteback() {}
  [[nodiscard]] virtual bool Close() = 0;
  // The length of the file, or -1 on an error.
  [[nodiscard]] virtual std::int64_t Size() = 0;
  // Cuts the file to `size` bytes (takes back a write that failed part-way).
  [[nodiscard]] virtual bool Truncate(std::int64_t size) = 0;
  // errno of the last failed call on this file, 0 after a success.
  [[nodiscard]] virtual int LastError() const = 0;
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  // Null when the file cannot be opened or is locked by another writer.
  [[nodiscard]] virtual std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) = 0;
  [[nodiscard]] virtual bool Exists(const std::string& path) = 0;
  [[nodiscard]] virtual bool IsDirectory(const std::string& path) = 0;
  // One level only: the parent must exist.
  [[nodiscard]] virtual bool MakeDirectory(const std::string& path) = 0;
  [[nodiscard]] virtual bool Remove(const std::string& path) = 0;
  // Replaces `to` when it exists.
  [[nodiscard]] virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Makes the entries of a folder (new files, renames) durable.
  [[nodiscard]] virtual bool SyncDirectory(const std::string& path) = 0;
  // The entries of a folder without "." and "..", in no particular order; false when the
  // folder cannot be read.
  [[nodiscard]] virtual bool ListDirectory(const std::string& path,
                                           std::vector<DirectoryEntry>& entries) = 0;
  // errno of the last failed call on this object, 0 after a success. A file that is locked
  // by another writer gives EWOULDBLOCK.
  [[nodiscard]] virtual int LastError() const = 0;
  // The data directory ("": none), set again at every change of the setting. Its folders and
  // the files in them are never reached through a symbolic link; a file system without links
  // ignores it.
  virtual void SetDataDirectory(const std::string& dataDir) { (void)dataDir; }
  // The path a chain of symbolic links at `path` ends in; `path` itself when it is no link
  // (or the file system has none).
  [[nodiscard]] virtual std::string ResolveLinks(const std::string& path) { return path; }
  // A new, empty file for writing in the folder of `beside`, named `beside` + ".tmp" + letters
  // and digits nobody can guess, created exclusively (never an existing file, never through a
  // link), with the permissions of the file at `beside` when there is one (this default: the
  // file system's own). Its path goes to `tempPath`; null when it cannot be made.
  [[nodiscard]] virtual std::unique_ptr<IFile> CreateTemporary(const std::string& beside,
                                                               std::string& tempPath);
  // The output's append of one file: opened with `mode`, `pieces` written at its end, synced
  // when `bSync`, closed. A write that fails cuts the file back to its length before (so do a
  // sync that fails with an error that passes: the data may not be on the disk); a close that
  // fails with an error that passes is no failure. This default makes exactly those calls
  // (AppendPiecesByCalls); a file system that runs them elsewhere makes them one step.
  [[nodiscard]] virtual AppendOutcome AppendPieces(const std::string& path, OpenMode mode,
                                                   const std::vector<AppendPiece>& pieces,
                                                   bool bSync);
  // The appends of several files (a batch of lines and the raw archive's records), one
  // outcome each. This default makes them one after another, in their order; a file system
  // that runs them elsewhere may make them at once.
  [[nodiscard]] virtual std::vector<AppendOutcome> AppendTogether(
      const std::vector<AppendRequest>& requests);
  // AppendTogether begun: a file system that runs the appends elsewhere lets the caller go on
  // meanwhile, and every later call waits behind them; the requests' bytes may change once this
  // returns. This default makes them now (AppendTogether).
  [[nodiscard]] virtual std::unique_ptr<IAppendsUnderway> BeginAppendTogether(
      const std::vector<AppendRequest>& requests);
};

// AppendPieces through Open and the file's calls.
[[nodiscard]] AppendOutcome AppendPiecesByCalls(IFileSystem& files, const std::string& path,
                                                OpenMode mode,
                                                const std::vector<AppendPiece>& pieces, bool bSync);

// AppendPiecesByCalls in two steps, so that several files' syncs come after all their writes:
// the first opens the file and writes the pieces (and starts their writeback when they are to
// be synced), the second syncs and closes it. The second step of an append whose first failed
// hands back the first's outcome.
struct WrittenAppend {
  std::unique_ptr<IFile> file;  // null: nothing more to do
  AppendOutcome outcome;
  std::int64_t sizeBefore = -1;  // the file's length before the pieces; -1 until known
  bool bSync = true;
};
[[nodiscard]] WrittenAppend WriteAppendByCalls(IFileSystem& files, const std::string& path,
                                               OpenMode mode,
                                               const std::vector<AppendPiece>& pieces,
                                               bool bSync, bool bStartWriteback);
[[nodiscard]] AppendOutcome EndAppendByCalls(WrittenAppend& append);

// Forwards every call to another file system; a test derives from it and overrides the one
// call it wants to fail. AppendPieces and AppendTogether are not forwarded: their defaults go
// through this wrapper's own Open and file calls, so that a test sees the appends.
class FileSystemWrapper : public IFileSystem {
 public:
  explicit FileSystemWrapper(IFileSystem& target) : m_target(target) {}
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    return m_target.Open(path, mode);
  }
  bool Exists(const std::string& path) override { return m_target.Exists(path); }
  bool IsDirectory(const std::string& path) override { return m_target.IsDirectory(path); }
  bool MakeDirectory(const std::string& path) override { return m_target.MakeDirectory(path); }
  bool Remove(const std::string& path) override { return m_target.Remove(path); }
  bool Rename(const std::string& from, const std::string& to) override {
    return m_target.Rename(from, to);
  }
  bool SyncDirectory(const std::string& path) override { return m_target.SyncDirectory(path); }
  bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override {
    return m_target.ListDirectory(path, entries);
  }
  int LastError() const override { return m_target.LastError(); }
  void SetDataDirectory(const std::string& dataDir) override { m_target.SetDataDirectory(dataDir); }
  std::string ResolveLinks(const std::string& path) override {
    return m_target.ResolveLinks(path);
  }
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside,
                                         std::string& tempPath) override {
    return m_target.CreateTemporary(beside, tempPath);
  }

 protected:
  IFileSystem& target() { return m_target; }

 private:
  IFileSystem& m_target;
};

// Forwards every call to another file, which it owns (never null); a test's file system wraps
// the files it opens in one and overrides the calls it changes.
class FileWrapper : public IFile {
 public:
  explicit FileWrapper(std::unique_ptr<IFile> target) : m_target(std::move(target)) {}
  bool Seek(std::int64_t offset) override { return m_target->Seek(offset); }
  bool SeekToEnd() override { return m_target->SeekToEnd(); }
  std::int64_t Read(void* buffer, std::size_t size) override {
    return m_target->Read(buffer, size);
  }
  bool Write(const void* data, std::size_t size) override { return m_target->Write(data, size); }
  bool Sync() override { return m_target->Sync(); }
  void StartWriteback() override { m_target->StartWriteback(); }
  bool Close() override { return m_target->Close(); }
  std::int64_t Size() override { return m_target->Size(); }
  bool Truncate(std::int64_t size) override { return m_target->Truncate(size); }
  int LastError() const override { return m_target->LastError(); }

 protected:
  IFile& target() { return *m_target; }
  [[nodiscard]] const IFile& target() const { return *m_target; }

 private:
  std::unique_ptr<IFile> m_target;
};

// Helpers built on the interface.

// An error that passes by itself: the disk or quota is full, the file system is read-only or
// reports an I/O error, or another writer holds the file's lock. What could not be written
// then is kept and written again later. Any other error (the file or its folder gone,
// permission refused, a link or a non-file in the way) does not pass.
[[nodiscard]] bool IsPassingError(int error);

// The whole content of a file; false when it cannot be opened or read. `mode` is
// kReadExisting or kReadUnlocked.
[[nodiscard]] bool ReadWholeFile(IFileSystem& files, const std::string& path, std::string& out,
                                 OpenMode mode = OpenMode::kReadExisting);

// What a replacement does with a symbolic link at the path: replace the link itself with the
// new file (what a planted link must get), or write through it, replacing the file it points to
// and keeping the link (a profile that an administrator keeps elsewhere).
enum class LinkAtPath { kReplaceLink, kWriteThrough };

// Whether a replacement is made durable: the file and its folder synced, or not synced at all
// (a file rewritten every few seconds, whose next write mends what a power cut left, and whose
// syncs would only compete with those of the data).
enum class Replacement { kDurable, kUnsynced };

// Replaces the file at `path` with `content` so that a crash or power cut leaves either the old
// or the new file: a temporary file in the same folder (CreateTemporary: exclusive, unguessable,
// the old file's permissions) is written, synced and renamed over the old one, then the folder
// is synced (with kUnsynced: written and renamed, so that a reader still sees the old file or the
// new one, never a part). On failure the old file is untouched and the temporary file is
// removed; the errno of the step that failed goes to `error` (the removal has since set the file
// system's LastError).
[[nodiscard]] bool WriteFileAtomically(IFileSystem& files, const std::string& path,
                                       const std::string& content,
                                       LinkAtPath link = LinkAtPath::kReplaceLink,
                                       int* error = nullptr,
                                       Replacement replacement = Replacement::kDurable);

// A name for a temporary file beside `path`: `path`, ".tmp" and kTemporarySuffixLength random
// letters and digits.
inline constexpr std::size_t kTemporarySuffixLength = 10;
[[nodiscard]] std::string TemporaryNameFor(const std::string& path);
// Whether the folder entry `name` is a temporary file of the entry `leaf` beside it (also in
// the ".tmp<pid>-<n>" form that earlier versions wrote).
[[nodiscard]] bool IsTemporaryNameOf(const std::string& name, const std::string& leaf);

// Removes the temporary files of the file at `path` (beside the file its links name, with
// kWriteThrough) that writers killed between writing and renaming have left: those that no
// writer holds any more. Returns how many went.
int RemoveTemporaryLeftOvers(IFileSystem& files, const std::string& path,
                             LinkAtPath link = LinkAtPath::kReplaceLink);

// The folder part of a path with its final '/' ("" for a bare name, "/" for the root).
[[nodiscard]] std::string DirectoryOf(const std::string& path);
// The name part of a path: what follows its last '/' (the whole path when it has none).
[[nodiscard]] std::string_view FileNameOf(std::string_view path);

// Makes the entry of `path` in its folder (a new file or folder, a rename) durable: syncs the
// folder part of the path, the current folder for a bare name.
[[nodiscard]] bool SyncFolderOf(IFileSystem& files, const std::string& path);

// Makes a folder and every missing folder above it (mkdir -p); true when it is there in the
// end, else false with the reason in files.LastError(). "" stands for the current folder and
// is always there.
[[nodiscard]] bool MakeDirectories(IFileSystem& files, const std::string& dir);

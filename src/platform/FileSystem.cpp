/*
 * Builds the appends, atomic replacements, temporary names and folder creation on the calls of
 * IFileSystem and IFile, so that they work on whichever file system is passed in. An append runs
 * in two steps, with a WrittenAppend carrying the open file from WriteAppendByCalls to
 * EndAppendByCalls; the interface's default append methods all come down to that pair. A
 * replacement goes through a temporary file and a rename, and RemoveTemporaryLeftOvers later finds
 * by name what an interrupted one left. Appends and replacements copy the errno of a failed step
 * before they clean up, since the cleanup can overwrite it.
 */
#include "platform/FileSystem.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

bool IsPassingError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ: where they are equal, as on Linux, a second label
    // would be a duplicate case and not compile.
    case EAGAIN:
#endif
    case EINTR:
    case EBUSY:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOLCK:
    case ETIMEDOUT:  // a disk that has not answered (DiskWriter)
      return true;
    default:
      return false;
  }
}

// `append.file` is set only when every piece is written. On an earlier return the local `file`
// closes itself, and the null in the result tells EndAppendByCalls to hand back the outcome
// untouched.
WrittenAppend WriteAppendByCalls(IFileSystem& files, const std::string& path, OpenMode mode,
                                 const std::vector<AppendPiece>& pieces, bool bSync,
                                 bool bStartWriteback) {
  WrittenAppend append;
  append.bSync = bSync;
  auto file = files.Open(path, mode);
  if (!file) {
    append.outcome.error = files.LastError();
    return append;
  }
  append.outcome.bOpened = true;
  // The length serves twice: as the place to write, whatever position the mode opens at, and as
  // the length to cut back to. With 100 bytes in the file and pieces of 40 and 60, a failure in
  // the second piece cuts back to 100, not to 140.
  const std::int64_t size = file->Size();
  if (size < 0 || !file->Seek(size)) {
    append.outcome.error = file->LastError();
    return append;
  }
  append.sizeBefore = size;
  for (const AppendPiece& piece : pieces) {
    // An empty piece is skipped, so its data pointer, null by default, never reaches Write.
    if (piece.size == 0 || file->Write(piece.data, piece.size)) continue;
    append.outcome.error = file->LastError();
    // Never half a unit followed by another: the file goes back to its whole units.
    (void)file->Truncate(size);
    return append;
  }
  if (bSync && bStartWriteback) file->StartWriteback();
  append.file = std::move(file);
  return append;
}

AppendOutcome EndAppendByCalls(WrittenAppend& append) {
  // Taking the file out of `append` closes it on every return path, and a second call with the
  // same `append` finds null and only repeats the outcome.
  const std::unique_ptr<IFile> file = std::move(append.file);
  if (!file) return append.outcome;
  if (append.bSync && !file->Sync()) {
    append.outcome.error = file->LastError();
    // The data may not be on the disk: written again rather than assumed.
    if (IsPassingError(append.outcome.error)) (void)file->Truncate(append.sizeBefore);
    return append.outcome;
  }
  // A passing error tells the caller to write the same bytes again later. These are already in the
  // file and, when asked, synced, so reporting one here would lead to a second copy.
  if (!file->Close() && !IsPassingError(file->LastError())) {
    append.outcome.error = file->LastError();
  }
  return append.outcome;
}

AppendOutcome AppendPiecesByCalls(IFileSystem& files, const std::string& path, OpenMode mode,
                                  const std::vector<AppendPiece>& pieces, bool bSync) {
  // No early writeback: with a single file the sync follows at once.
  WrittenAppend append = WriteAppendByCalls(files, path, mode, pieces, bSync, false);
  return EndAppendByCalls(append);
}

AppendOutcome IFileSystem::AppendPieces(const std::string& path, OpenMode mode,
                                        const std::vector<AppendPiece>& pieces, bool bSync) {
  return AppendPiecesByCalls(*this, path, mode, pieces, bSync);
}

std::vector<AppendOutcome> IFileSystem::AppendTogether(const std::vector<AppendRequest>& requests) {
  std::vector<AppendOutcome> outcomes;
  outcomes.reserve(requests.size());
  for (const AppendRequest& request : requests) {
    // Goes through the virtual AppendPieces, so an override of it is used here too. A failed
    // request does not stop the ones after it, and outcome i belongs to request i.
    outcomes.push_back(AppendPieces(request.path, request.mode, request.pieces, request.bSync));
  }
  return outcomes;
}

namespace {
// Appends made already, their outcomes kept for Finish().
class MadeAppends final : public IAppendsUnderway {
 public:
  explicit MadeAppends(std::vector<AppendOutcome> outcomes) : m_outcomes(std::move(outcomes)) {}
  std::vector<AppendOutcome> Finish() override { return std::move(m_outcomes); }

 private:
  std::vector<AppendOutcome> m_outcomes;
};
}  // namespace

std::unique_ptr<IAppendsUnderway> IFileSystem::BeginAppendTogether(
    const std::vector<AppendRequest>& requests) {
  return std::make_unique<MadeAppends>(AppendTogether(requests));
}

bool ReadWholeFile(IFileSystem& files, const std::string& path, std::string& out,
                   OpenMode mode) {
  out.clear();
  auto file = files.Open(path, mode);
  if (!file) return false;
  char buffer[16384];
  for (;;) {
    // A short read is not the end; only 0 is. A file of 40000 bytes may come as 16384, 16384, 7232
    // and then 0.
    const std::int64_t n = file->Read(buffer, sizeof buffer);
    if (n < 0) {
      // Drops the part already read, so that a caller never takes a fragment for the whole
      // content.
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (!file->Close()) {
    out.clear();
    return false;
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // The slash is kept so that folder + name gives a path again, also for the root and for a bare
  // name, whose folder is "".
  return path.substr(0, slash + 1);
}

std::string_view FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool SyncFolderOf(IFileSystem& files, const std::string& path) {
  const std::string dir = DirectoryOf(path);
  return files.SyncDirectory(dir.empty() ? "." : dir);
}

bool MakeDirectories(IFileSystem& files, const std::string& dir) {
  // Final slashes must go before the parent is looked up: "a/b/" would otherwise give itself as
  // its parent and the recursion would not end. A lone "/" is kept. For "a/b/c" the recursion
  // climbs to the first folder that exists, then makes the missing ones from the top down.
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return true;
  if (files.IsDirectory(path)) return true;
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && !MakeDirectories(files, path.substr(0, slash + 1))) {
    return false;
  }
  if (files.MakeDirectory(path)) return true;
  // Another process may have made it meanwhile; what counts is that it is there. Any other
  // refusal keeps its reason in LastError().
  return files.LastError() == EEXIST && files.IsDirectory(path);
}

namespace {

constexpr char kTemporaryMark[] = ".tmp";
constexpr char kSuffixLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Without the terminating NUL, which would otherwise be picked as a letter now and then.
constexpr std::size_t kSuffixLetterCount = sizeof kSuffixLetters - 1;

bool IsSuffixLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string TemporaryNameFor(const std::string& path) {
  unsigned char bytes[kTemporarySuffixLength];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    // No random source (a system call filter): the clock and a counter still make the name
    // unique, and the exclusive creation makes it safe.
    static std::atomic<unsigned> counter{0};
    // The process id in the upper half separates processes, the counter separates calls within one
    // clock tick.
    std::uint64_t x = static_cast<std::uint64_t>(
                          std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      // The top byte is taken because the low bits of such a generator repeat after short cycles.
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string name = path + kTemporaryMark;
  for (unsigned char b : bytes) name += kSuffixLetters[b % kSuffixLetterCount];
  return name;
}

bool IsTemporaryNameOf(const std::string& name, const std::string& leaf) {
  const std::string prefix = leaf + kTemporaryMark;
  if (leaf.empty() || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  const std::string suffix = name.substr(prefix.size());
  if (suffix.size() == kTemporarySuffixLength) {
    bool letters = true;
    for (char c : suffix) letters = letters && IsSuffixLetter(c);
    if (letters) return true;
  }
  // Also reached by a ten-character suffix with a dash: "1234-56789" fails the letter test but
  // passes here. Both sides need at least one digit, and a second dash is refused.
  const std::size_t dash = suffix.find('-');
  return dash != std::string::npos && AllDigits(suffix.substr(0, dash)) &&
         AllDigits(suffix.substr(dash + 1));
}

std::unique_ptr<IFile> IFileSystem::CreateTemporary(const std::string& beside,
                                                    std::string& tempPath) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    tempPath = TemporaryNameFor(beside);
    auto file = Open(tempPath, OpenMode::kCreateNew);
    // Another name is tried only when this one is taken; any other failure would most likely
    // repeat, so null is returned at once.
    if (file || !Exists(tempPath)) return file;
  }
  return nullptr;
}

bool WriteFileAtomically(IFileSystem& files, const std::string& path,
                         const std::string& content, LinkAtPath link, int* error,
                         Replacement replacement) {
  const bool durable = replacement == Replacement::kDurable;
  // Resolved first, so that the temporary file lies in the folder of the real file: a rename
  // cannot cross file systems, and renaming onto the link would replace the link.
  const std::string target = link == LinkAtPath::kWriteThrough ? files.ResolveLinks(path) : path;
  std::string temp;
  auto file = files.CreateTemporary(target, temp);
  if (!file) {
    if (error != nullptr) *error = files.LastError();
    return false;
  }
  bool ok = file->Write(content.data(), content.size()) && (!durable || file->Sync());
  // Read before Close(), which sets the file's error anew; a failing close counts only when
  // nothing failed before it.
  int failure = ok ? 0 : file->LastError();
  if (!file->Close() && ok) {
    ok = false;
    failure = file->LastError();
  }
  file.reset();
  if (ok && !files.Rename(temp, target)) {
    ok = false;
    failure = files.LastError();
  }
  if (!ok) {
    // The removal sets the file system's own error; the reason of the failure is `failure`.
    (void)files.Remove(temp);
    if (error != nullptr) *error = failure;
    return false;
  }
  // The rename is done; a failing folder sync only weakens durability, the file is right.
  if (durable) (void)SyncFolderOf(files, target);
  return true;
}

int RemoveTemporaryLeftOvers(IFileSystem& files, const std::string& path, LinkAtPath link) {
  const std::string target = link == LinkAtPath::kWriteThrough ? files.ResolveLinks(path) : path;
  const std::string folder = DirectoryOf(target);
  // Entries are listed by bare name, so the comparison needs the target's name without its folder.
  const std::string leaf = target.substr(folder.size());
  std::vector<DirectoryEntry> entries;
  if (!files.ListDirectory(folder.empty() ? "." : folder, entries)) return 0;
  int removed = 0;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.bRegular || !IsTemporaryNameOf(entry.name, leaf)) continue;
    const std::string leftOver = folder + entry.name;
    // A writer that is still at work holds its file's lock while it writes: such a file does
    // not open here and is left alone (so is a link of that name). Should one go in the
    // moment between its writer's close and rename, that replacement fails and says so; the
    // old file stays whole either way.
    auto held = files.Open(leftOver, OpenMode::kReadWriteExisting);
    if (!held) continue;
    // `held` is still open here, so the file's lock is kept until its name is gone.
    if (files.Remove(leftOver)) ++removed;
  }
  return removed;
}

#include "platform/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The protocol folders' names: the two characters the protocol number is printed with.
constexpr std::size_t kProtocolFolderLength = 2;
// The raw archive's folder, reached like a protocol folder.
constexpr std::string_view kRawFolder = "RAW";
// An inode number as an offset of the lock file (off_t is signed).
constexpr ino_t kInodeMask = 0x3FFFFFFFFFFFFFFF;

// The errors of a file system that offers no locks (as opposed to a lock held by another).
bool NoLocksOnThisFileSystem(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

void NoticeOnStandardError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  std::fflush(stderr);
}

// The error of opening a folder `name` of `dirFd` without following a link: a link gives
// ENOTDIR there (it is no folder itself); say what it is.
int FolderError(int dirFd, const char* name, int error) {
  struct stat st {};
  if (error == ENOTDIR && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    return ELOOP;
  }
  return error;
}

// Removes the entry `name` of the folder `dirFd` when it is still the open file `fd` (not one
// that another program has put there since).
void RemoveIfStill(int dirFd, const std::string& name, int fd) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) == 0 &&
      ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    (void)::unlinkat(dirFd, name.c_str(), 0);
  }
}

}  // namespace

// Where a path is reached from: a folder handle and the name in it. A file of a protocol
// folder (a two-character folder directly in the data directory) is reached from that folder,
// opened from the data directory without following a link; any other path is taken as it is,
// from the current folder.
struct PosixFileSystem::Place {
  int dirFd = AT_FDCWD;
  std::string name;
  bool bProtocolFolder = false;  // the path names a protocol folder itself: never followed
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    if (dirFd >= 0) ::close(dirFd);
  }
};

namespace {

class PosixFile final : public IFile {
 public:
  // `lockFd`: the lock file's descriptor whose range locks this file (-1: none, or the lock is
  // an flock on `fd` itself); let go after the file is closed.
  explicit PosixFile(int fd, int lockFd = -1) : m_fd(fd), m_lockFd(lockFd) {}
  ~PosixFile() override {
    if (m_fd >= 0) ::close(m_fd);
    if (m_lockFd >= 0) ::close(m_lockFd);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool Seek(std::int64_t offset) override {
    if (m_fd < 0) return Fail(EBADF);
    // lseek reports its failure as -1, which must not pass for having reached offset -1.
    if (offset < 0) return Fail(EINVAL);
    return Result(::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == offset);
  }
  bool SeekToEnd() override {
    if (m_fd < 0) return Fail(EBADF);
    return Result(::lseek(m_fd, 0, SEEK_END) >= 0);
  }

  std::int64_t Read(void* buffer, std::size_t size) override {
    if (m_fd < 0) {
      m_nError = EBADF;
      return -1;
    }
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(m_fd, out + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        m_nError = errno;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    m_nError = 0;
    return static_cast<std::int64_t>(done);
  }

  bool Write(const void* data, std::size_t size) override {
    if (m_fd < 0) return Fail(EBADF);
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(m_fd, in + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    m_nError = 0;
    return true;
  }

  bool Sync() override {
    if (m_fd < 0) return Fail(EBADF);
    return Result(::fdatasync(m_fd) == 0);
  }

  // Its failure (a file system without it) leaves the work to Sync().
  void StartWriteback() override {
    if (m_fd >= 0) (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  bool Close() override {
    if (m_fd < 0) return Fail(EBADF);
    const int fd = m_fd;
    m_fd = -1;
    const bool closed = Result(::close(fd) == 0);
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = -1;
    return closed;
  }

  std::int64_t Size() override {
    if (m_fd < 0) {
      m_nError = EBADF;
      return -1;
    }
    struct stat st {};
    if (!Result(::fstat(m_fd, &st) == 0)) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  bool Truncate(std::int64_t size) override {
    if (m_fd < 0) return Fail(EBADF);
    return Result(::ftruncate(m_fd, static_cast<off_t>(size)) == 0);
  }

  int LastError() const override { return m_nError; }

 private:
  bool Fail(int error) {
    m_nError = error;
    return false;
  }
  bool Result(bool ok) {
    m_nError = ok ? 0 : errno;
    return ok;
  }

  int m_fd;
  int m_lockFd;
  int m_nError = 0;
};

// The lock of the byte at the descriptor's offset, an open-file-description lock (F_OFD_SETLK),
// with the operations of flock: LOCK_EX a write lock, else a read lock; never waits.
int RangeLock(int fd, int operation) {
  struct flock range {};
  range.l_type = (operation & LOCK_EX) != 0 ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_CUR;
  range.l_start = 0;
  range.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) errno = EWOULDBLOCK;
  return -1;
}

}  // namespace

PosixFileSystem::PosixFileSystem() : PosixFileSystem(nullptr) {}

PosixFileSystem::PosixFileSystem(LockCall lock, NoticeCall notice)
    : m_lock(lock), m_notice(notice ? std::move(notice) : NoticeCall(NoticeOnStandardError)) {}

void PosixFileSystem::SetNotice(NoticeCall notice) {
  m_notice = notice ? std::move(notice) : NoticeCall(NoticeOnStandardError);
}

void PosixFileSystem::SetDataDirectory(const std::string& dataDir) { m_dataDir = dataDir; }

bool PosixFileSystem::Reach(const std::string& path, Place& place) {
  place.name = path;
  // A trailing '/' would make the system follow a link in the last component.
  while (place.name.size() > 1 && place.name.back() == '/') place.name.pop_back();
  if (place.name.empty()) place.name = ".";
  if (m_dataDir.empty()) return true;
  if (m_dataDir.front() != '/') {
    // A relative data directory hangs on the current folder, and the protocol folders could
    // not be held to it: nothing below it is used.
    if (place.name.compare(0, m_dataDir.size(), m_dataDir) != 0) return true;
    errno = EINVAL;
    return false;
  }
  // The folder the data directory's names are glued to: the data directory itself when its
  // text ends in '/', as it should; otherwise the folder above it, the names then starting
  // with the rest of the text. That folder is reached as the administrator set it up.
  const std::string& dataDir = m_dataDir;
  const std::string root = DirectoryOf(dataDir);
  const std::string glue = dataDir.substr(root.size());
  if (root.empty() || place.name.size() <= root.size() ||
      place.name.compare(0, root.size(), root) != 0) {
    return true;
  }
  std::size_t begin = root.size();
  while (begin < place.name.size() && place.name[begin] == '/') ++begin;
  const std::string inside = place.name.substr(begin);
  if (inside.compare(0, glue.size(), glue) != 0) return true;
  const std::size_t folderLength = glue.size() + kProtocolFolderLength;
  // The program's output folders: the protocol folders and the raw archive's.
  auto outputFolder = [&](std::size_t length) {
    return length == folderLength ||
           (length == glue.size() + kRawFolder.size() && inside.compare(glue.size(), kRawFolder.size(), kRawFolder) == 0);
  };
  const std::size_t slash = inside.find('/');
  if (slash == std::string::npos) {  // an entry of the data directory
    place.bProtocolFolder = outputFolder(inside.size());
    return true;
  }
  // Deeper paths and other folders (with the home folder as the data directory: ~/.config,
  // often a link) are not the program's output folders.
  if (!outputFolder(slash) || inside.find('/', slash + 1) != std::string::npos) return true;
  const std::string folder = inside.substr(0, slash);
  const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return false;
  const int dirFd =
      ::openat(rootFd, folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int error = dirFd < 0 ? FolderError(rootFd, folder.c_str(), errno) : 0;
  ::close(rootFd);
  if (dirFd < 0) {
    errno = error;
    return false;
  }
  place.dirFd = dirFd;
  place.name = inside.substr(slash + 1);
  return true;
}

std::string PosixFileSystem::LockFileFor(const std::string& path) const {
  if (m_dataDir.empty() || m_dataDir.front() != '/' || path.size() <= m_dataDir.size() ||
      path.compare(0, m_dataDir.size(), m_dataDir) != 0) {
    return {};
  }
  return DirectoryOf(m_dataDir) + kWriterLockFileName;
}

int PosixFileSystem::OpenLockFile(const std::string& lockPath) {
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(lockPath.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(lockPath.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(lockPath.c_str(), flags);
  }
  if (fd < 0) return -1;
  // Only a regular file of this program's own user: a lock file that another user made, or
  // may open, would let them hold the files.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
    const int error = !S_ISREG(st.st_mode) ? EINVAL : EACCES;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool PosixFileSystem::Lock(int fd, bool writer, const std::string& path, int& lockFd) {
  lockFd = -1;
  const std::string lockPath = LockFileFor(path);
  int target = fd;
  if (!lockPath.empty()) {
    // A file below the data directory is locked in the data directory's lock file, at the
    // file's inode number: a byte range of a file that only this program's user may open.
    lockFd = OpenLockFile(lockPath);
    if (lockFd < 0) {
      const int error = errno;
      if (NoLocksOnThisFileSystem(error)) return NoLocks(path, error);
      if (writer) {
        errno = error;
        return false;
      }
      // A reader of a folder it may not write (a data folder on read-only media, another
      // user's) keeps writers of the file itself out, as ever.
    }
  }
  if (!lockPath.empty() && lockFd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(lockFd);
      lockFd = -1;
      errno = error;
      return false;
    }
    if (::lseek(lockFd, static_cast<off_t>(st.st_ino & kInodeMask), SEEK_SET) < 0) {
      const int error = errno;
      ::close(lockFd);
      lockFd = -1;
      errno = error;
      return false;
    }
    target = lockFd;
  }
  const int operation = (writer ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    const int rc = m_lock != nullptr ? m_lock(target, operation)
                   : lockFd >= 0     ? RangeLock(target, operation)
                                     : ::flock(target, operation);
    if (rc == 0) return true;
    if (errno != EINTR) break;
  }
  const int error = errno;
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
  errno = error;
  if (!NoLocksOnThisFileSystem(error)) return false;
  return NoLocks(path, error);
}

bool PosixFileSystem::NoLocks(const std::string& path, int error) {
  if (!m_bToldNoLocks) {
    m_bToldNoLocks = true;
    const std::string folder = DirectoryOf(path);
    m_notice((folder.empty() ? std::string(".") : folder) +
             ": the file system offers no file locks (" + std::strerror(error) +
             "); files are used without them");
  }
  return true;
}

std::unique_ptr<IFile> PosixFileSystem::Open(const std::string& path, OpenMode mode) {
  // O_NONBLOCK so that a FIFO or device put in a file's place cannot hang the program in
  // open(); such a path is refused below, and regular files ignore the flag.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool writer = true;
  bool create = false;
  switch (mode) {
    case OpenMode::kReadExisting:
    case OpenMode::kReadUnlocked: flags |= O_RDONLY; writer = false; break;
    case OpenMode::kReadWriteExisting: flags |= O_RDWR; break;
    case OpenMode::kWriteExisting: flags |= O_WRONLY; break;
    case OpenMode::kCreateTruncate:
    case OpenMode::kCreateOrOpen:
    case OpenMode::kCreateNew: flags |= O_RDWR; create = true; break;
  }
  // A file written to is never reached through a link in its last component: a link planted
  // there would have the program write into whatever it names. (A file read may be a link:
  // the profile may be one.)
  if (writer) flags |= O_NOFOLLOW;
  Place place;
  if (!Reach(path, place)) return Failed(errno);
  const char* name = place.name.c_str();
  int fd = -1;
  bool created = false;  // by this call: removed again when it cannot be handed out
  if (!create) {
    fd = ::openat(place.dirFd, name, flags);
  } else {
    // Exclusive creation first, so that the call knows whether the file is its own; a file
    // that is there is opened as it is (and one removed meanwhile is created after all).
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      fd = ::openat(place.dirFd, name, flags | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST || mode == OpenMode::kCreateNew) break;
      fd = ::openat(place.dirFd, name, flags);
      if (fd < 0 && errno != ENOENT) break;
    }
  }
  if (fd < 0) return Failed(errno);
  return Finish(fd, place, path, mode, created);
}

std::unique_ptr<IFile> PosixFileSystem::Finish(int fd, const Place& place,
                                               const std::string& path, OpenMode mode,
                                               bool created) {
  auto fail = [&](int error) {
    if (created) RemoveIfStill(place.dirFd, place.name, fd);
    return Failed(error, fd);
  };
  const bool writer = mode != OpenMode::kReadExisting && mode != OpenMode::kReadUnlocked;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  int lockFd = -1;
  if (mode != OpenMode::kReadUnlocked && !Lock(fd, writer, path, lockFd)) return fail(errno);
  auto failLocked = [&](int error) {
    if (lockFd >= 0) ::close(lockFd);
    return fail(error);
  };
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return failLocked(errno);
  // Cut to length only once the lock is held, so a file held by another writer stays whole.
  if (mode == OpenMode::kCreateTruncate && !created && ::ftruncate(fd, 0) != 0) {
    return failLocked(errno);
  }
  m_nError = 0;
  return std::make_unique<PosixFile>(fd, lockFd);
}

std::string PosixFileSystem::ResolveLinks(const std::string& path) {
  std::string current = path;
  // As many links as the system itself follows in one path.
  for (int hop = 0; hop < 40; ++hop) {
    char target[4096];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) break;
    std::string next(target, static_cast<std::size_t>(n));
    if (next.front() != '/') next = DirectoryOf(current) + next;
    current = std::move(next);
  }
  return current;
}

std::unique_ptr<IFile> PosixFileSystem::CreateTemporary(const std::string& beside,
                                                        std::string& tempPath) {
  // The model is the file itself, never what a link in its place names.
  struct stat model {};
  const bool haveModel = ::lstat(beside.c_str(), &model) == 0 && S_ISREG(model.st_mode);
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  for (int attempt = 0; attempt < 16; ++attempt) {
    tempPath = TemporaryNameFor(beside);
    Place place;
    if (!Reach(tempPath, place)) return Failed(errno);
    // Readable and writable by the owner only until it has the model's permissions.
    const int fd = ::openat(place.dirFd, place.name.c_str(), flags, haveModel ? 0600 : 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Failed(errno);
    }
    if (haveModel) {
      if ((model.st_uid != ::geteuid() || model.st_gid != ::getegid()) &&
          ::fchown(fd, model.st_uid, model.st_gid) != 0) {
        // Only root may give a file away; the file stays the writer's own.
      }
      if (::fchmod(fd, model.st_mode & 07777) != 0) {
        const int error = errno;
        RemoveIfStill(place.dirFd, place.name, fd);
        return Failed(error, fd);
      }
    }
    return Finish(fd, place, tempPath, OpenMode::kCreateNew, true);
  }
  return Failed(EEXIST);
}

std::unique_ptr<IFile> PosixFileSystem::Failed(int error, int fd) {
  if (fd >= 0) ::close(fd);
  m_nError = error;
  return nullptr;
}

bool PosixFileSystem::Result(bool ok) {
  m_nError = ok ? 0 : errno;
  return ok;
}

bool PosixFileSystem::Exists(const std::string& path) {
  Place place;
  if (!Result(Reach(path, place))) return false;
  struct stat st {};
  return Result(::fstatat(place.dirFd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  // A link to a folder counts as a folder here (~/.config may be one); below the data
  // directory nothing is then opened through it.
  Place place;
  if (!Result(Reach(path, place))) return false;
  struct stat st {};
  if (!Result(::fstatat(place.dirFd, place.name.c_str(), &st, 0) == 0)) return false;
  if (S_ISDIR(st.st_mode)) return true;
  m_nError = ENOTDIR;
  return false;
}

bool PosixFileSystem::MakeDirectory(const std::string& path) {
  Place place;
  if (!Result(Reach(path, place))) return false;
  return Result(::mkdirat(place.dirFd, place.name.c_str(), 0755) == 0);
}

bool PosixFileSystem::Remove(const std::string& path) {
  Place place;
  if (!Result(Reach(path, place))) return false;
  return Result(::unlinkat(place.dirFd, place.name.c_str(), 0) == 0);
}

bool PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  Place source;
  Place target;
  if (!Result(Reach(from, source)) || !Result(Reach(to, target))) return false;
  return Result(::renameat(source.dirFd, source.name.c_str(), target.dirFd,
                           target.name.c_str()) == 0);
}

int PosixFileSystem::OpenFolder(const std::string& path) {
  Place place;
  if (!Reach(path.empty() ? std::string(".") : path, place)) return -1;
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (place.bProtocolFolder) flags |= O_NOFOLLOW;
  const int fd = ::openat(place.dirFd, place.name.c_str(), flags);
  if (fd < 0 && place.bProtocolFolder) errno = FolderError(place.dirFd, place.name.c_str(), errno);
  return fd;
}

bool PosixFileSystem::SyncDirectory(const std::string& path) {
  const int fd = OpenFolder(path);
  if (!Result(fd >= 0)) return false;
  const bool ok = Result(::fsync(fd) == 0);
  ::close(fd);
  return ok;
}

bool PosixFileSystem::ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const int dirFd = OpenFolder(path);
  if (!Result(dirFd >= 0)) return false;
  DIR* dir = ::fdopendir(dirFd);
  if (!Result(dir != nullptr)) {
    ::close(dirFd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry out;
    out.name = name;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) {
      out.bDirectory = S_ISDIR(st.st_mode);
      out.bRegular = S_ISREG(st.st_mode);
      out.nSize = out.bRegular ? static_cast<std::int64_t>(st.st_size) : 0;
      out.nModified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    }
    entries.push_back(std::move(out));
  }
  ::closedir(dir);
  m_nError = 0;
  return true;
}

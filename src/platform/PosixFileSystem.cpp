#include "platform/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The errors of a file system that offers no locks (as opposed to a lock held by another).
bool NoLocksOnThisFileSystem(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

void NoticeOnStandardError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  std::fflush(stderr);
}

// Removes the file at `path` when it is still the open file `fd` (not one that another program
// has put there since).
void RemoveIfStill(const std::string& path, int fd) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    (void)::unlink(path.c_str());
  }
}

class PosixFile final : public IFile {
 public:
  explicit PosixFile(int fd) : m_fd(fd) {}
  ~PosixFile() override {
    if (m_fd >= 0) ::close(m_fd);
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

  bool Close() override {
    if (m_fd < 0) return Fail(EBADF);
    const int fd = m_fd;
    m_fd = -1;
    return Result(::close(fd) == 0);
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
  int m_nError = 0;
};

}  // namespace

PosixFileSystem::PosixFileSystem() : PosixFileSystem(::flock) {}

PosixFileSystem::PosixFileSystem(LockCall lock, NoticeCall notice)
    : m_lock(lock), m_notice(notice ? std::move(notice) : NoticeCall(NoticeOnStandardError)) {}

bool PosixFileSystem::Lock(int fd, bool writer, const std::string& path) {
  for (;;) {
    if (m_lock(fd, (writer ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno != EINTR) break;
  }
  const int error = errno;
  if (!NoLocksOnThisFileSystem(error)) return false;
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
    case OpenMode::kReadExisting: flags |= O_RDONLY; writer = false; break;
    case OpenMode::kReadUnlocked: flags |= O_RDONLY; writer = false; break;
    case OpenMode::kReadWriteExisting: flags |= O_RDWR; break;
    case OpenMode::kWriteExisting: flags |= O_WRONLY; break;
    case OpenMode::kCreateTruncate:
    case OpenMode::kCreateOrOpen:
    case OpenMode::kCreateNew: flags |= O_RDWR; create = true; break;
  }
  int fd = -1;
  bool created = false;  // by this call: removed again when it cannot be handed out
  if (!create) {
    fd = ::open(path.c_str(), flags);
  } else {
    // Exclusive creation first, so that the call knows whether the file is its own; a file
    // that is there is opened as it is (and one removed meanwhile is created after all).
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST || mode == OpenMode::kCreateNew) break;
      fd = ::open(path.c_str(), flags);
      if (fd < 0 && errno != ENOENT) break;
    }
  }
  if (fd < 0) return Failed(errno);
  auto fail = [&](int error) {
    if (created) RemoveIfStill(path, fd);
    return Failed(error, fd);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (mode != OpenMode::kReadUnlocked && !Lock(fd, writer, path)) return fail(errno);
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(errno);
  // Cut to length only once the lock is held, so a file held by another writer stays whole.
  if (mode == OpenMode::kCreateTruncate && !created && ::ftruncate(fd, 0) != 0) {
    return fail(errno);
  }
  m_nError = 0;
  return std::make_unique<PosixFile>(fd);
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
  struct stat st {};
  return Result(::lstat(path.c_str(), &st) == 0);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st {};
  if (!Result(::stat(path.c_str(), &st) == 0)) return false;
  if (S_ISDIR(st.st_mode)) return true;
  m_nError = ENOTDIR;
  return false;
}

bool PosixFileSystem::MakeDirectory(const std::string& path) {
  return Result(::mkdir(path.c_str(), 0755) == 0);
}

bool PosixFileSystem::Remove(const std::string& path) { return Result(::unlink(path.c_str()) == 0); }

bool PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return Result(::rename(from.c_str(), to.c_str()) == 0);
}

bool PosixFileSystem::SyncDirectory(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!Result(fd >= 0)) return false;
  const bool ok = Result(::fsync(fd) == 0);
  ::close(fd);
  return ok;
}

bool PosixFileSystem::ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const int dirFd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

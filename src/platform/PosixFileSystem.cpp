#include "platform/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>

namespace {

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

std::unique_ptr<IFile> PosixFileSystem::Open(const std::string& path, OpenMode mode) {
  // O_NONBLOCK so that a FIFO or device put in a file's place cannot hang the program in
  // open(); such a path is refused below, and regular files ignore the flag.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool writer = true;
  switch (mode) {
    case OpenMode::kReadExisting: flags |= O_RDONLY; writer = false; break;
    case OpenMode::kReadUnlocked: flags |= O_RDONLY; writer = false; break;
    case OpenMode::kReadWriteExisting: flags |= O_RDWR; break;
    case OpenMode::kWriteExisting: flags |= O_WRONLY; break;
    case OpenMode::kCreateTruncate: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::kCreateOrOpen: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return Failed(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failed(errno, fd);
  if (!S_ISREG(st.st_mode)) return Failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, fd);
  if (mode != OpenMode::kReadUnlocked &&
      ::flock(fd, (writer ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return Failed(errno, fd);
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return Failed(errno, fd);
  // Cut to length only once the lock is held, so a file held by another writer stays whole.
  if (mode == OpenMode::kCreateTruncate && ::ftruncate(fd, 0) != 0) return Failed(errno, fd);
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

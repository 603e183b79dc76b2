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
    return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == offset;
  }
  bool SeekToEnd() override { return m_fd >= 0 && ::lseek(m_fd, 0, SEEK_END) >= 0; }

  std::int64_t Read(void* buffer, std::size_t size) override {
    if (m_fd < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(m_fd, out + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

  bool Write(const void* data, std::size_t size) override {
    if (m_fd < 0) return false;
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(m_fd, in + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Sync() override { return m_fd >= 0 && ::fdatasync(m_fd) == 0; }

  bool Close() override {
    if (m_fd < 0) return false;
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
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
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (mode != OpenMode::kReadUnlocked &&
       ::flock(fd, (writer ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)) {
    ::close(fd);
    return nullptr;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  // Cut to length only once the lock is held, so a file held by another writer stays whole.
  if (mode == OpenMode::kCreateTruncate && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0;
}

bool PosixFileSystem::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::SyncDirectory(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool PosixFileSystem::ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const int dirFd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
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
  return true;
}

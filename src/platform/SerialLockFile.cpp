/*
 * Keeps and inspects the lock files that mark a serial port as in use, and finds the holder of a
 * lock on the device itself. A port's lock file is named after the resolved device, so different
 * links to one device meet at the same file. Take writes the process id to a temporary file first
 * and then links it to the lock's name, so the lock appears with its content complete. Whether a
 * lock still counts is decided by asking the kernel if the process in it exists.
 */
#include "platform/SerialLockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/SmallFile.h"

namespace {

// A lock file is a line; /proc/locks may list many locks.
constexpr std::size_t kLockFileBound = 128;
constexpr std::size_t kLocksListBound = 4 * 1024 * 1024;

// Adds a slash only where the folder has none at its end: "/run/lock" and "/run/lock/" give the
// same path.
std::string Join(const std::string& folder, const std::string& name) {
  return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does, but
// belongs to another user. The test for a positive id has to come first, because kill takes zero
// and negative ids as process groups.
bool Running(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The process id of a lock file: ASCII (UUCP and the serial library's: the first line), or a
// binary int as some old programs wrote it.
long LockFilePid(const std::string& content) {
  if (const long pid = ParseProcessId(content); pid > 0) return pid;
  // Only content of exactly the size of an int is tried as binary, and only after it failed as
  // text; an id out of range counts as none.
  if (content.size() == sizeof(int)) {
    int pid = 0;
    std::memcpy(&pid, content.data(), sizeof pid);
    if (pid > 0 && pid <= kMaxProcessId) return pid;
  }
  return 0;
}

bool IsWritableFolder(const std::string& folder) {
  struct stat st {};
  // Creating a file in a folder takes both write and search permission, hence W_OK with X_OK.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Our content in a new file of `folder`; "" when it cannot be made.
std::string WriteTemporary(const std::string& folder) {
  const std::string content = SerialLockContent(::getpid());
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string temp = Join(folder, "LTMP." + std::to_string(::getpid()) + "." + std::to_string(attempt));
    // O_EXCL refuses a name that already exists, links included, so no existing file is written
    // to; the loop then tries the next number, LTMP.4711.0 being followed by LTMP.4711.1 for
    // process 4711.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    (void)::fchmod(fd, 0644);  // whatever the umask: other programs read it
    // A short write counts as a failure, because a cut process id could name another process.
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (::close(fd) != 0 || !ok) {
      (void)::unlink(temp.c_str());
      return {};
    }
    return temp;
  }
  return {};
}

}  // namespace

std::string SerialLockName(const std::string& devicePath) {
  std::string device = devicePath;
  // A path that cannot be resolved, such as that of an unplugged device, is used as it stands.
  if (char* real = ::realpath(devicePath.c_str(), nullptr); real != nullptr) {
    device = real;
    std::free(real);
  }
  if (device.rfind("/dev/", 0) == 0) {
    device.erase(0, 5);
  } else if (const std::size_t slash = device.find_last_of('/'); slash != std::string::npos) {
    device.erase(0, slash + 1);
  }
  // Slashes are replaced only after the /dev/ prefix is gone: /dev/pts/3 becomes pts/3 and then
  // pts_3.
  for (char& c : device) {
    if (c == '/') c = '_';
  }
  return device;
}

std::vector<std::string> SerialLockFolders() {
  if (const char* folder = std::getenv("QUORVIX_LOCK_DIR"); folder != nullptr && *folder != '\0') {
    return {folder};
  }
  return {"/run/lock", "/var/lock"};
}

std::string SerialLockContent(long pid) {
  char text[32];
  // Process 4711 gives six blanks, the four digits and a line feed, eleven bytes in all.
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

PortHolder LockFileHolder(const std::string& file) {
  PortHolder holder;
  std::string content;
  if (!ReadSmallFile(file, kLockFileBound, content)) return holder;
  const long pid = LockFilePid(content);
  // A process id of 0, from content that names no process, also ends here, since Running is false
  // for it.
  if (pid == ::getpid() || !Running(pid)) return holder;
  holder.pid = pid;
  holder.program = ProcessName(pid);
  holder.lockFile = file;
  return holder;
}

PortHolder DeviceLockHolder(dev_t device, ino_t inode, const std::string& locksFile) {
  PortHolder holder;
  std::string list;
  if (!ReadSmallFile(locksFile, kLocksListBound, list)) return holder;
  // "1: FLOCK  ADVISORY  WRITE 4711 00:1a:3 0 EOF"; a waiting lock's line has "->" after the
  // number and holds nothing.
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(start, end - start);
    start = end + 1;
    if (line.find("->") != std::string::npos) continue;
    char type[16] = {};
    char mode[16] = {};
    char access[16] = {};
    char pidText[16] = {};
    unsigned major = 0;
    unsigned minor = 0;
    std::uintmax_t ino = 0;
    // The device numbers are hexadecimal and the inode decimal: 00:1a:3 is major 0, minor 26,
    // inode 3. The leading number is skipped by %*d and not counted, so a full line gives 7.
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %15s %x:%x:%ju", type, mode, access, pidText,
                    &major, &minor, &ino) != 7) {
      continue;
    }
    const long pid = ParseProcessId(pidText);
    if (major != ::major(device) || minor != ::minor(device) || ino != static_cast<std::uintmax_t>(inode) ||
        pid == 0 || pid == ::getpid()) {
      continue;
    }
    holder.pid = pid;
    holder.program = ProcessName(pid);
    return holder;
  }
  return holder;
}

LockPlace ClearLockPlace(const std::string& file, PortHolder& holder, int& error) {
  holder = PortHolder{};
  error = 0;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link counts as no regular file and the link is
  // removed, not its target.
  if (::lstat(file.c_str(), &st) != 0) return LockPlace::kFree;
  if (S_ISREG(st.st_mode)) {
    std::string content;
    if (!ReadSmallFile(file, kLockFileBound, content)) return LockPlace::kFree;
    const long pid = LockFilePid(content);
    if (pid == 0 || pid == ::getpid()) return LockPlace::kFree;  // being written, or ours
    if (Running(pid)) {
      holder.pid = pid;
      holder.program = ProcessName(pid);
      holder.lockFile = file;
      return LockPlace::kHeld;
    }
  }
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return LockPlace::kFree;
  error = errno;
  // A regular file that cannot be removed still gives kFree, with the error set; only another kind
  // of file blocks the place.
  return S_ISREG(st.st_mode) ? LockPlace::kFree : LockPlace::kBlocked;
}

std::vector<std::string> LibraryLockFolders() {
  std::vector<std::string> folders;
  for (const char* folder : {"/var/lock", "/run/lock"}) {
    struct stat st {};
    // stat follows links, so where /var/lock leads to /run/lock both names are returned.
    if (::stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) folders.emplace_back(folder);
  }
  return folders;
}

SerialLockFile::Result SerialLockFile::Take(const std::string& devicePath,
                                            const std::vector<std::string>& folders, PortHolder& holder) {
  Release();
  holder = PortHolder{};
  const std::string name = "LCK.." + SerialLockName(devicePath);
  // A running program's lock file in any of the folders keeps the port.
  for (const std::string& folder : folders) {
    holder = LockFileHolder(Join(folder, name));
    if (holder.pid > 0) return Result::kHeld;
  }
  for (const std::string& folder : folders) {
    if (!IsWritableFolder(folder)) continue;
    const std::string file = Join(folder, name);
    // Another program may put its lock file in place between the unlink below and the next link,
    // so the attempt is repeated, but not without end.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::string temp = WriteTemporary(folder);
      if (temp.empty()) return Result::kNone;
      // link fails with EEXIST when the name is taken, so of several programs trying at once just
      // one gets the lock.
      if (::link(temp.c_str(), file.c_str()) == 0) {
        (void)::unlink(temp.c_str());
        m_path = file;
        return Result::kTaken;
      }
      if (errno != EEXIST) {
        (void)::unlink(temp.c_str());
        return Result::kNone;
      }
      std::string content;
      const bool readable = ReadSmallFile(file, kLockFileBound, content);
      const long pid = readable ? LockFilePid(content) : 0;
      if (pid == ::getpid()) {
        // The serial library's own lock file of this port: ours, in the common form.
        if (::rename(temp.c_str(), file.c_str()) == 0) {
          m_path = file;
          return Result::kTaken;
        }
        (void)::unlink(temp.c_str());
        return Result::kNone;
      }
      (void)::unlink(temp.c_str());
      if (Running(pid)) {
        holder.pid = pid;
        holder.program = ProcessName(pid);
        holder.lockFile = file;
        return Result::kHeld;
      }
      // The lock of a process that has gone, or something that is no lock file (a FIFO, a file
      // without a process id): taken over where this program may remove it.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) return Result::kNone;
    }
    return Result::kNone;
  }
  return Result::kNone;
}

void SerialLockFile::Release() {
  if (m_path.empty()) return;
  std::string content;
  // The content is checked again because another program may have replaced the file since it was
  // taken. The path is forgotten in either case, so a second Release does nothing.
  if (ReadSmallFile(m_path, kLockFileBound, content) && LockFilePid(content) == ::getpid()) {
    (void)::unlink(m_path.c_str());
  }
  m_path.clear();
}

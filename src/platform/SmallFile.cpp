/*
 * Reads a bounded piece of a regular file through a raw descriptor, parses a process id out of
 * text, and uses the same bounded read to look up the name of a running process.
 */
#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool ReadSmallFile(const std::string& path, std::size_t bound, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  errno = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // st starts zeroed, so a mode of 0 with errno set means fstat itself failed; otherwise the
    // file is of the wrong kind. The value is kept aside because close may change errno.
    const int error = errno != 0 && st.st_mode == 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return false;
  }
  out.resize(bound);
  std::size_t done = 0;
  while (done < bound) {
    const ssize_t n = ::read(fd, out.data() + done, bound - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      out.clear();
      errno = error;
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return true;
}

long ParseProcessId(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  long pid = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    pid = pid * 10 + (text[i] - '0');
    // Checked after each digit, so a long run of digits returns 0 before pid can overflow.
    if (pid > kMaxProcessId) return 0;
  }
  if (digits == 0 || pid < 1) return 0;
  // The number ends the first line (a UUCP lock file) or a word of it (Qt's: the name follows
  // on the next line).
  const std::size_t end = text.find_first_not_of(" \t\r", i);
  // "123\nname" gives 123, while "123 name" and "123x" give 0.
  if (end != std::string_view::npos && text[end] != '\n') return 0;
  return pid;
}

std::string ProcessName(long pid) {
  std::string name;
  if (pid < 1 || !ReadSmallFile("/proc/" + std::to_string(pid) + "/comm", 64, name)) return {};
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  return name;
}

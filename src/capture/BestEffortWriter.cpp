/*
 * Decides at construction how a descriptor can be written without blocking, then sends its writes
 * through one routine that reports a count, zero for no room, or -1 for a closed writer. Held text
 * goes out before new text, which keeps the output in order. Nothing runs in the background: what
 * is held moves on only when the owner calls again. Closing is final, since no path leaves the
 * closed mode.
 */
#include "capture/BestEffortWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Monotonic time, so setting the system clock cannot lengthen or shorten a wait.
long long NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

BestEffortWriter::BestEffortWriter(int fd, std::size_t maxHeld) : m_fd(fd), m_nMaxHeld(maxHeld) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;  // not open: nothing is written
  m_writeFd = fd;
  if (S_ISSOCK(st.st_mode)) {
    m_mode = Mode::kSocket;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    m_bTerminal = ::isatty(fd) != 0;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
      m_mode = Mode::kDirect;  // non-blocking already
      return;
    }
    // A second open of the same pipe or terminal has flags of its own.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // With O_NONBLOCK, opening a pipe that has no reader fails with ENXIO instead of waiting.
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
      m_writeFd = own;
      m_bOwnFd = true;
      m_mode = Mode::kOwnNonBlocking;
    } else if (errno == ENXIO && S_ISFIFO(st.st_mode)) {
      Close(true);  // a pipe nobody reads any more
    } else {
      m_mode = Mode::kToggle;
    }
  } else {
    m_mode = Mode::kDirect;
  }
}

BestEffortWriter::~BestEffortWriter() {
  if (m_bOwnFd) ::close(m_writeFd);
}

void BestEffortWriter::Close(bool byReader) {
  if (m_bOwnFd) ::close(m_writeFd);
  // Cleared so that the destructor does not close the same descriptor number again.
  m_bOwnFd = false;
  m_writeFd = -1;
  m_mode = Mode::kClosed;
  m_bClosedByReader = m_bClosedByReader || byReader;
  m_held.clear();
}

long BestEffortWriter::WriteSome(const char* data, std::size_t size) {
  for (;;) {
    ssize_t n = -1;
    switch (m_mode) {
      case Mode::kClosed:
        return -1;
      case Mode::kDirect:
      case Mode::kOwnNonBlocking:
        n = ::write(m_writeFd, data, size);
        break;
      case Mode::kSocket:
        n = ::send(m_writeFd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
          // The mode change lasts, and the loop tries the same bytes again the new way.
          m_mode = Mode::kToggle;
          continue;
        }
        break;
      case Mode::kToggle: {
        const int flags = ::fcntl(m_writeFd, F_GETFL);
        if (flags >= 0) (void)::fcntl(m_writeFd, F_SETFL, flags | O_NONBLOCK);
        n = ::write(m_writeFd, data, size);
        // Restoring the flags may change errno, and the checks below need the one from the write.
        const int saved = errno;
        if (flags >= 0) (void)::fcntl(m_writeFd, F_SETFL, flags);
        errno = saved;
        break;
      }
    }
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    Close(true);  // EPIPE, a hung-up terminal, a reset socket: the reader is gone
    return -1;
  }
}

void BestEffortWriter::Flush() {
  while (!m_held.empty()) {
    const long n = WriteSome(m_held.data(), m_held.size());
    // On -1 the held text is already cleared; on 0 it stays for a later call.
    if (n <= 0) return;
    m_held.erase(0, static_cast<std::size_t>(n));
  }
}

bool BestEffortWriter::Write(std::string_view text) {
  if (m_mode == Mode::kClosed) {
    ++m_nLeftOut;
    return false;
  }
  Flush();
  // If the flush closed the writer, the held text is empty as well; WriteSome then returns -1 and
  // the text is counted as left out.
  if (m_held.empty()) {
    std::size_t done = 0;
    while (done < text.size()) {
      const long n = WriteSome(text.data() + done, text.size() - done);
      if (n < 0) {
        ++m_nLeftOut;
        return false;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done == text.size()) return true;
    // Begun: the rest is held, so the reader never sees half a text; a rest longer than the
    // bound is cut short, its line end kept.
    std::string_view rest = text.substr(done);
    // With a bound of 65536 and a rest of 70000 bytes ending in a line end, 65535 bytes and the
    // line end are held. The text counts as left out although its start is delivered.
    if (rest.size() > m_nMaxHeld) {
      const bool lineEnd = rest.back() == '\n';
      m_held.assign(rest.substr(0, m_nMaxHeld - (lineEnd ? 1 : 0)));
      if (lineEnd) m_held += '\n';
      ++m_nLeftOut;
      return false;
    }
    m_held.assign(rest);
    return true;
  }
  // With 65000 bytes held and a bound of 65536, a text of 536 bytes still fits and one of 537 is
  // left out whole.
  if (m_held.size() + text.size() > m_nMaxHeld) {
    ++m_nLeftOut;
    return false;
  }
  m_held.append(text);
  return true;
}

bool BestEffortWriter::FlushFor(int ms) {
  // The deadline is fixed once, so each poll waits only for the time left. With `ms` at 0 there is
  // one flush and no wait.
  const long long end = NowMs() + ms;
  Flush();
  while (!m_held.empty() && m_mode != Mode::kClosed) {
    const long long left = end - NowMs();
    if (left <= 0) break;
    pollfd p{m_writeFd, POLLOUT, 0};
    // An interrupted poll leaves revents at 0, so the loop flushes and checks the time again.
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      Close(true);
      break;
    }
    Flush();
  }
  // Closing empties the held text too, so emptiness alone would pass a lost text off as written.
  return m_held.empty() && m_mode != Mode::kClosed;
}

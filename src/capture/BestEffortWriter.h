#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes courtesy output (the echo, status lines) to a descriptor without ever waiting for
// its reader: what the descriptor takes now is written, a bounded remainder is held for later,
// and a text that does not fit beside what is held is left out whole (never cut in the
// middle, so the lines that do arrive are whole lines). A reader that has gone (a closed pipe)
// ends the output for good.
//
// Pipes and terminals are written through a non-blocking open of their own, so the shared
// descriptor (the shell's terminal, say) keeps its flags; sockets (the journal) are sent to
// with MSG_DONTWAIT; regular files are written directly (they never hold a writer up).
// A write to a closed pipe raises SIGPIPE: the program must ignore that signal.
class BestEffortWriter {
 public:
  static constexpr std::size_t kDefaultMaxHeld = 64 * 1024;

  explicit BestEffortWriter(int fd, std::size_t maxHeld = kDefaultMaxHeld);
  ~BestEffortWriter();
  BestEffortWriter(const BestEffortWriter&) = delete;
  BestEffortWriter& operator=(const BestEffortWriter&) = delete;

  // Writes `text` or holds it; false when it was left out (no room, or the reader is gone).
  bool Write(std::string_view text);
  // Writes what the descriptor takes of the held text.
  void Flush();
  // Flushes, waiting at most `ms` milliseconds for the reader. True when all was written.
  bool FlushFor(int ms);

  [[nodiscard]] bool HasHeld() const { return !m_held.empty(); }
  [[nodiscard]] bool IsClosed() const { return m_mode == Mode::kClosed; }
  // The reader went away while there was something to write (EPIPE and the like), as opposed
  // to a descriptor that was never open.
  [[nodiscard]] bool WasClosedByReader() const { return m_bClosedByReader; }
  [[nodiscard]] bool IsTerminal() const { return m_bTerminal; }
  // The descriptor to watch for room while text is held.
  [[nodiscard]] int WatchFd() const { return m_writeFd; }
  // How many texts were left out so far.
  [[nodiscard]] std::size_t LeftOut() const { return m_nLeftOut; }

 private:
  enum class Mode {
    kDirect,          // a regular file: plain writes
    kOwnNonBlocking,  // our own non-blocking open of a pipe or terminal
    kSocket,          // send() with MSG_DONTWAIT
    kToggle,          // a pipe or terminal that could not be opened anew: O_NONBLOCK is set
                      // on the shared descriptor only for the length of each write
    kClosed,
  };
  // Writes from `data`; the count written (0 when the descriptor takes nothing now), or -1
  // when the reader is gone.
  long WriteSome(const char* data, std::size_t size);
  void Close(bool byReader);

  Mode m_mode = Mode::kClosed;
  int m_fd;
  int m_writeFd = -1;
  bool m_bOwnFd = false;
  bool m_bTerminal = false;
  bool m_bClosedByReader = false;
  std::size_t m_nMaxHeld;
  std::string m_held;
  std::size_t m_nLeftOut = 0;
};

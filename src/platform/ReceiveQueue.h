#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/MarkedByteDecoder.h"

// The driver's error counters of a serial line (Linux TIOCGICOUNT), where it keeps them.
struct LineCounters {
  std::uint32_t frame = 0;
  std::uint32_t overrun = 0;
  std::uint32_t parity = 0;
  std::uint32_t brk = 0;
  std::uint32_t bufOverrun = 0;
};

// What the serial device has received and nobody has read yet, with the transmission errors
// turned into the error word (CommError bits):
// - damaged characters come marked in band (MarkedByteDecoder); the marking does not tell a
//   parity error from a framing error or a break, so the kind is taken from the driver's
//   counters where they exist, else a marked zero byte counts as a break and any other marked
//   character as a parity error;
// - a run of damaged characters with nothing sound between them is one error (USB adapters
//   mark every character of a packet for one error);
// - overruns exist only in the counters: character overrun (overrun) and receive queue
//   overflow (buffer overrun).
// No error is counted twice: marks give parity, framing and break; counters only classify
// them, and give the overruns.
class ReceiveQueue {
 public:
  // `marked`: the bytes come with in-band marking (else they are taken as they are).
  void SetMarked(bool marked) { m_bMarked = marked; }
  // The counters as the driver gives them now. The first call after Clear() only sets the
  // base; later calls add what changed.
  void NoteCounters(const LineCounters& now);
  // Raw bytes from the port. True when a line feed was among the received characters.
  bool Feed(const char* data, std::size_t size);
  // Whether Feed(data, size) may decode a damaged character, which the counters noted before
  // should classify: the bytes hold a marking, or finish one an earlier read began. Bytes
  // without one need no look at the counters (the overruns wait for the next Read).
  [[nodiscard]] bool MayHoldDamage(const char* data, std::size_t size) const;
  // ISerialDevice::Read: at most maxChars characters, never past the last character of a
  // damaged run; negated when that read carries an error (the word then holds it).
  [[nodiscard]] int Read(char* buffer, int maxChars);
  // The error word; reading it clears it.
  [[nodiscard]] std::uint16_t TakeErrorWord();
  [[nodiscard]] std::size_t Size() const { return m_data.size() - m_head; }
  void Clear();

 private:
  struct Run {
    std::uint64_t lastPos;  // absolute index of the run's last character
    std::uint16_t word;
  };
  std::uint16_t Classify(char c, bool runHasKind);

  bool m_bMarked = true;
  MarkedByteDecoder m_decoder;
  std::string m_data;
  std::size_t m_head = 0;     // characters of m_data already read
  std::uint64_t m_base = 0;   // absolute index of m_data[m_head]
  std::deque<Run> m_runs;
  std::uint16_t m_word = 0;
  bool m_bCountedError = false;  // m_word holds counter errors not yet reported with a read
  bool m_bHaveCounters = false;
  LineCounters m_last;
  std::uint32_t m_nPendingParity = 0;
  std::uint32_t m_nPendingFrame = 0;
  std::uint32_t m_nPendingBreak = 0;
  std::string m_scratch;
  std::vector<std::size_t> m_damaged;
};

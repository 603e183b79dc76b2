#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Undoes the kernel's in-band marking of damaged characters (termios INPCK with PARMRK, without
// IGNPAR or ISTRIP):
//
//   FF FF     a received FF byte
//   FF 00 c   character c arrived with a parity or framing error (c = 00 also for a break)
//   any other byte stands for itself
//
// The marking may be split over several reads; the decoder keeps its place between calls.
class MarkedByteDecoder {
 public:
  // Appends the received characters to `out`; for every damaged character its index in `out`
  // is appended to `damaged`.
  void Feed(const char* data, std::size_t size, std::string& out, std::vector<std::size_t>& damaged);
  void Reset() { m_state = State::kData; }
  // A marking began in an earlier read and is not finished yet.
  [[nodiscard]] bool InMark() const { return m_state != State::kData; }

 private:
  enum class State { kData, kAfterFF, kAfterFF00 };
  State m_state = State::kData;
};

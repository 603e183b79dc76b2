/*
 * Runs a three-state machine over the input, one byte at a time; m_state outlives the call, so a
 * marking cut by the end of one buffer resumes with the next.
 */
#include "platform/MarkedByteDecoder.h"

void MarkedByteDecoder::Feed(const char* data, std::size_t size, std::string& out,
                             std::vector<std::size_t>& damaged) {
  constexpr char kFF = static_cast<char>(0xFF);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    switch (m_state) {
      case State::kData:
        if (c == kFF) {
          m_state = State::kAfterFF;
        } else {
          out.push_back(c);
        }
        break;
      case State::kAfterFF:
        if (c == kFF) {
          out.push_back(kFF);
          m_state = State::kData;
        } else if (c == '\0') {
          m_state = State::kAfterFF00;
        } else {
          // Not a marking the kernel makes: keep both bytes rather than lose one.
          out.push_back(kFF);
          out.push_back(c);
          m_state = State::kData;
        }
        break;
      case State::kAfterFF00:
        // Taken before the push, so it is the character's own index: with "ab" in out, FF 00 63
        // records 2.
        damaged.push_back(out.size());
        out.push_back(c);
        m_state = State::kData;
        break;
    }
  }
}

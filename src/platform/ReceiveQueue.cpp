/*
 * Buffers decoded serial characters and pairs them with an error word. Feed appends to m_data and
 * records damaged stretches as runs at absolute positions; Read hands out characters up to the end
 * of the first run and moves that run's kind into m_word, which TakeErrorWord returns and clears.
 * Counters must be noted before the Feed they are to classify, because Classify spends the pending
 * counts while Feed runs.
 */
#include "platform/ReceiveQueue.h"

#include <algorithm>
#include <cstring>

#include "platform/SerialDevice.h"

namespace {
// What a counter gained since the last look; a counter that went back (the driver reset it)
// counts from zero.
std::uint32_t Gain(std::uint32_t now, std::uint32_t last) { return now >= last ? now - last : now; }
}  // namespace

void ReceiveQueue::NoteCounters(const LineCounters& now) {
  if (m_bHaveCounters) {
    if (Gain(now.overrun, m_last.overrun) > 0) {
      m_word |= CE_OVERRUN;
      m_bCountedError = true;
    }
    if (Gain(now.bufOverrun, m_last.bufOverrun) > 0) {
      m_word |= CE_RXOVER;
      m_bCountedError = true;
    }
    m_nPendingParity += Gain(now.parity, m_last.parity);
    m_nPendingFrame += Gain(now.frame, m_last.frame);
    m_nPendingBreak += Gain(now.brk, m_last.brk);
  }
  m_last = now;
  m_bHaveCounters = true;
}

std::uint16_t ReceiveQueue::Classify(char c, bool runHasKind) {
  if (c == '\0' && m_nPendingBreak > 0) {
    --m_nPendingBreak;
    return CE_BREAK;
  }
  if (m_nPendingFrame > 0) {
    --m_nPendingFrame;
    return CE_FRAME;
  }
  if (m_nPendingParity > 0) {
    --m_nPendingParity;
    return CE_RXPARITY;
  }
  // Further damage in a run that has a kind adds nothing once the counts are spent, so one error
  // on the line does not turn into two kinds.
  if (runHasKind) return 0;
  return c == '\0' ? CE_BREAK : CE_RXPARITY;
}

bool ReceiveQueue::MayHoldDamage(const char* data, std::size_t size) const {
  if (!m_bMarked || size == 0) return false;
  return m_decoder.InMark() || std::memchr(data, 0xFF, size) != nullptr;
}

bool ReceiveQueue::Feed(const char* data, std::size_t size) {
  const std::size_t before = m_data.size();
  if (!m_bMarked) {
    m_data.append(data, size);
  } else {
    m_damaged.clear();
    m_decoder.Feed(data, size, m_data, m_damaged);
    for (std::size_t index : m_damaged) {
      // The index counts from the start of m_data, but m_base belongs to m_data[m_head]: with
      // m_base 100 and m_head 3, index 5 is position 102.
      const std::uint64_t pos = m_base + (index - m_head);
      if (!m_runs.empty() && m_runs.back().lastPos + 1 == pos) {
        m_runs.back().lastPos = pos;
        m_runs.back().word |= Classify(m_data[index], m_runs.back().word != 0);
      } else {
        m_runs.push_back({pos, Classify(m_data[index], false)});
      }
    }
  }
  return std::memchr(m_data.data() + before, '\n', m_data.size() - before) != nullptr;
}

int ReceiveQueue::Read(char* buffer, int maxChars) {
  std::size_t n = std::min(Size(), static_cast<std::size_t>(std::max(maxChars, 0)));
  bool error = false;
  if (n > 0 && !m_runs.empty() && m_runs.front().lastPos < m_base + n) {
    // Cuts the read so that the damaged character comes last: with m_base 100 and a run ending at
    // 104, a read of 10 gives 5.
    n = static_cast<std::size_t>(m_runs.front().lastPos - m_base) + 1;
    m_word |= m_runs.front().word;
    m_runs.pop_front();
    error = true;
  }
  // An empty read cannot carry a minus sign, so a counter error waits for the next read that
  // delivers something.
  if (n > 0 && m_bCountedError) error = true;
  if (error) m_bCountedError = false;
  std::memcpy(buffer, m_data.data() + m_head, n);
  m_head += n;
  m_base += n;
  if (m_head == m_data.size()) {
    m_data.clear();
    // m_base keeps counting here, since the run positions are absolute.
    m_head = 0;
  } else if (m_head > 4096 && m_head > m_data.size() / 2) {
    m_data.erase(0, m_head);
    m_head = 0;
  }
  const int count = static_cast<int>(n);
  return error ? -count : count;
}

std::uint16_t ReceiveQueue::TakeErrorWord() {
  const std::uint16_t word = m_word;
  m_word = 0;
  m_bCountedError = false;
  return word;
}

void ReceiveQueue::Clear() {
  m_decoder.Reset();
  m_data.clear();
  m_head = 0;
  m_base = 0;
  m_runs.clear();
  m_word = 0;
  m_bCountedError = false;
  m_bHaveCounters = false;
  m_last = LineCounters{};
  m_nPendingParity = m_nPendingFrame = m_nPendingBreak = 0;
}

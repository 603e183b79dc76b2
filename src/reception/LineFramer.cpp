/*
 * Collects received text in one buffer and takes chunks off its front, while error markers wait
 * beside it by position. Next and TakeRest both remove text through Cut, which keeps the marker
 * positions in step.
 */
#include "reception/LineFramer.h"

#include <algorithm>
#include <cstring>

void LineFramer::Append(const char* data, std::size_t size) { m_text.append(data, size); }

void LineFramer::AddMarker(std::string marker) {
  const std::size_t pos = m_text.empty() ? 0 : m_text.size() - 1;
  m_marks.push_back({pos, std::move(marker)});
}

bool LineFramer::HasCompleteChunk() const {
  if (m_text.size() >= kMaxChunk) return true;
  return std::memchr(m_text.data(), '\n', m_text.size()) != nullptr;
}

bool LineFramer::Next(Chunk& out) {
  // The search stops at 256 characters: a line feed at index 255 still ends its chunk, one at
  // index 256 becomes a chunk of its own after the cut.
  const std::size_t window = std::min(m_text.size(), kMaxChunk);
  const void* lf = std::memchr(m_text.data(), '\n', window);
  if (lf != nullptr) {
    Cut(static_cast<std::size_t>(static_cast<const char*>(lf) - m_text.data()) + 1, out);
    return true;
  }
  if (m_text.size() >= kMaxChunk) {
    Cut(kMaxChunk, out);
    return true;
  }
  return false;
}

bool LineFramer::TakeRest(Chunk& out) {
  if (Next(out)) return true;
  if (m_text.empty() && m_marks.empty()) return false;
  Cut(m_text.size(), out);
  return true;
}

void LineFramer::Clear() {
  m_text.clear();
  m_marks.clear();
}

void LineFramer::Cut(std::size_t length, Chunk& out) {
  out.text.assign(m_text, 0, length);
  out.markers.clear();
  if (m_marks.empty()) {  // the usual case: no error waits
    m_text.erase(0, length);
    return;
  }
  std::vector<Mark> later;
  for (Mark& mark : m_marks) {
    // The second test is for a marker waiting without text: at position 0 and length 0 the first
    // fails, and TakeRest would never empty the framer.
    if (mark.pos < length || length == m_text.size()) {
      out.markers.push_back(std::move(mark.text));
    } else {
      // Positions count from the new front: a marker at 300 moves to 44 when 256 characters go.
      later.push_back({mark.pos - length, std::move(mark.text)});
    }
  }
  m_marks = std::move(later);
  m_text.erase(0, length);
}

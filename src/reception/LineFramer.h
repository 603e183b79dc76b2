#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Cuts the received byte stream into the chunks the document gets: a chunk ends after a line
// feed, or at kMaxChunk characters when a line is longer. Text without its line feed waits
// for the rest of its line. A transmission error marker belongs to the chunk that holds the
// character it was reported with. Every byte goes into exactly one chunk, zero bytes included.
class LineFramer {
 public:
  static constexpr std::size_t kMaxChunk = 256;

  struct Chunk {
    std::string text;
    std::vector<std::string> markers;  // in the order reported
  };

  void Append(const char* data, std::size_t size);
  // A marker for the character appended last. Without any pending character it is kept for
  // the next chunk.
  void AddMarker(std::string marker);
  // The next complete chunk; false while only part of a line waits.
  [[nodiscard]] bool Next(Chunk& out);
  // Whatever waits, complete or not (the port is about to close); false when nothing waits.
  [[nodiscard]] bool TakeRest(Chunk& out);
  [[nodiscard]] std::size_t Pending() const { return m_text.size(); }
  [[nodiscard]] bool HasCompleteChunk() const;
  void Clear();

 private:
  struct Mark {
    std::size_t pos;  // index into m_text of the character the marker belongs to
    std::string text;
  };
  void Cut(std::size_t length, Chunk& out);

  std::string m_text;
  std::vector<Mark> m_marks;
};

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Event logs for the viewer tests, built byte by byte: a little-endian count and 80-byte
// entries, each text ended by a zero byte and zero filler.
namespace logtest {

// The text of test entry i: a time stamp that grows with i and a distinct event text.
inline std::string EntryText(int i) {
  char text[80];
  std::snprintf(text, sizeof text, "05/21/96 %02d:%02d:%02d  Started writing 05/E%05d.TXT",
                (i / 3600) % 24, (i / 60) % 60, i % 60, i);
  return text;
}

inline std::string Entry(const std::string& text, char filler = '\0') {
  std::string entry = text.substr(0, 79);
  entry.push_back('\0');
  entry.resize(80, filler);
  return entry;
}

inline std::string Count(int count) {
  return std::string{static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF)};
}

// A log of the test entries first .. first+count-1, oldest first.
inline std::string Log(int count, int first = 0) {
  std::string bytes = Count(count);
  bytes.reserve(2 + 80 * static_cast<std::size_t>(count));
  for (int i = first; i < first + count; ++i) bytes += Entry(EntryText(i));
  return bytes;
}

// A log holding exactly these test entries, in this order.
inline std::string LogOf(const std::vector<int>& indexes) {
  std::string bytes = Count(static_cast<int>(indexes.size()));
  for (const int i : indexes) bytes += Entry(EntryText(i));
  return bytes;
}

// Appends entries to a log's bytes as the program's appends do: entries at the end, count
// raised.
inline std::string Append(std::string log, const std::vector<int>& indexes) {
  const int count = static_cast<unsigned char>(log[0]) | (static_cast<unsigned char>(log[1]) << 8);
  for (const int i : indexes) log += Entry(EntryText(i));
  const std::string raised = Count(count + static_cast<int>(indexes.size()));
  log[0] = raised[0];
  log[1] = raised[1];
  return log;
}

inline std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

}  // namespace logtest

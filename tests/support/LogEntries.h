#pragma once

#include <string>
#include <vector>

#include "eventlog/LogFormat.h"
#include "support/TestFiles.h"

// The entries of the event log file at `path`, without their time stamps, oldest first (none
// when the file is missing or shorter than its count).
inline std::vector<std::string> LogEntries(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<std::string> entries;
  if (bytes.size() < logformat::kCountSize) return entries;
  const unsigned char head[logformat::kCountSize] = {static_cast<unsigned char>(bytes[0]),
                                                     static_cast<unsigned char>(bytes[1])};
  const int count = logformat::DecodeCount(head);
  for (int i = 0; i < count; ++i) {
    const std::size_t at = logformat::kCountSize + static_cast<std::size_t>(i) * logformat::kEntrySize;
    if (at + logformat::kEntrySize > bytes.size()) break;
    entries.push_back(logformat::EntryText(bytes.data() + at).substr(logformat::kTimeStampSize));
  }
  return entries;
}

#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audit/AuditFormat.h"
#include "support/TestFiles.h"

namespace audittest {

// An audit journal as its writer leaves it, built in memory: entries chained from the first,
// each in the month file of its UTC time; then written into a data directory.
struct Journal {
  // "AUDIT/202612.jsonl" -> its lines, each without its line feed.
  std::map<std::string, std::vector<std::string>> files;
  std::string prev = audit::kZeroHash;
  std::uint64_t seq = 0;

  // `utc` "2026-12-25T14:02:33.123Z", `local` the same moment with its offset.
  void Add(const std::string& event, const std::string& details, const std::string& utc,
           const std::string& local, const std::string& user = "lab",
           const std::string& host = "bench-1") {
    audit::Entry entry;
    entry.seq = ++seq;
    entry.time = utc;
    entry.local = local;
    entry.user = user;
    entry.host = host;
    entry.program = "quorvix";
    entry.version = "1.0.0";
    entry.event = event;
    entry.details = details;
    entry.prev = prev;
    entry.hash = audit::HashOf(entry);
    prev = entry.hash;
    files[audit::MonthFileName(std::stoi(utc.substr(0, 4)), std::stoi(utc.substr(5, 2)))]
        .push_back(audit::LineOf(entry));
  }

  // The bytes of a month's file.
  [[nodiscard]] std::string Bytes(const std::string& file) const {
    std::string bytes;
    for (const std::string& line : files.at(file)) bytes += line + "\n";
    return bytes;
  }

  // Writes every month's file into `dataDir` (which ends with '/'), AUDIT/ made when missing.
  void WriteTo(const std::string& dataDir) const {
    (void)::mkdir((dataDir + audit::kFolder).c_str(), 0755);
    for (const auto& [file, lines] : files) WriteFileBytes(dataDir + file, Bytes(file));
  }
};

}  // namespace audittest

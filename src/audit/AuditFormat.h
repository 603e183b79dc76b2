#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IFileSystem;

// The audit journal: append-only files AUDIT/YYYYMM.jsonl in the data directory (the month in
// UTC), one JSON object a line, each entry chained to the one before it by its hash.
//
// An entry holds, with these keys:
//   "seq"      sequence number, 1 for the journal's first entry, one more for each after it
//              (across the month files)
//   "time"     the time in UTC, ISO 8601 with milliseconds: "2026-12-25T14:02:33.123Z"
//   "local"    the same moment in local time with its offset: "2026-12-25T15:02:33.123+01:00"
//   "user"     the login name of the program's user; "host" the host name
//   "program"  "quorvix" or "quorvix-capture"; "version" the program's version
//   "event"    what happened ("start", "stop", "online", "offline", "device-lost",
//              "device-back", "recovery", "protocol-started", "protocol-finished",
//              "output-fault", "output-resumed", "setting-changed", "log-entries-deleted",
//              "audit-broken", "audit-torn")
//   "details"  an object of the event's own fields (see AuditRecorder.h)
//   "prev"     the "hash" of the entry before it (64 zeros before the first entry; the first
//              entry of a month's file carries the last hash of the month before)
//   "hash"     SHA-256, in lower-case hex, of the entry's canonical bytes: the entry without
//              its "hash" key, serialised as compact JSON with its keys sorted (nlohmann::json's
//              dump() of the object), in UTF-8
// Changing, removing or reordering an entry breaks the chain from there on.
namespace audit {

inline constexpr const char* kFolder = "AUDIT";
inline constexpr const char* kZeroHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The file of a month: "AUDIT/202612.jsonl" (relative to the data directory).
[[nodiscard]] std::string MonthFileName(int year, int month);

struct Entry {
  std::uint64_t seq = 0;
  std::string time;
  std::string local;
  std::string user;
  std::string host;
  std::string program;
  std::string version;
  std::string event;
  std::string details;  // the "details" object as compact JSON
  std::string prev;
  std::string hash;
};

// The hash an entry must carry (over its canonical bytes, see above).
[[nodiscard]] std::string HashOf(const Entry& entry);
// The entry as one line of its file, with its hash, without the line feed.
[[nodiscard]] std::string LineOf(const Entry& entry);
// One line of a file read back; false when it is no entry (not JSON, a key missing).
[[nodiscard]] bool ParseLine(const std::string& line, Entry& entry);

// What checking a journal found.
struct Check {
  bool whole = true;        // every entry is in place and chained
  std::string file;         // where it breaks: the file,
  std::uint64_t line = 0;   // its line (from 1),
  std::uint64_t seq = 0;    // the sequence number expected there,
  std::string reason;       // and why ("the hash does not match its entry", ...)
  std::uint64_t entries = 0;
  std::string lastHash = kZeroHash;  // of the last entry checked
  std::uint64_t lastSeq = 0;
};

// Reads the files in the order given (the month files, oldest first), checks every entry and
// the chain across them, and hands back the entries read (up to where it breaks, when
// `entries` is given). A last line without its line feed is a torn entry (a power cut): it is
// reported as such ("a torn last entry").
[[nodiscard]] Check Verify(IFileSystem& files, const std::vector<std::string>& paths,
                           std::vector<Entry>* entries = nullptr);

}  // namespace audit

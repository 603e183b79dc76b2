#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audit/AuditClock.h"
#include "audit/AuditFormat.h"

class IFileSystem;

// Who writes the journal: the login name, the host, the program and its version.
struct AuditIdentity {
  std::string user;
  std::string host;
  std::string program;
  std::string version;
};
// The real one: the login name of the effective user (getpwuid, else getlogin), gethostname.
[[nodiscard]] AuditIdentity SystemAuditIdentity(const std::string& program);

// The writer of the audit journal in the data directory's AUDIT/ (see AuditFormat.h).
//
// Append() writes one entry and has it on the disk before it returns: the month's file is
// opened, the line appended and synced, the file closed (a new file, and a new AUDIT folder,
// have their folder synced too). An entry that cannot be written stays waiting, chained, and
// goes before the next one.
//
// Open() checks the journal that is there: a torn last entry (a last line without its line
// feed, or one that does not parse) is moved to a file beside it ("202612.jsonl.torn-<seq>")
// and recorded by an "audit-torn" entry (so is a torn entry that a start cut short kept aside
// without recording it: a ".torn-" file no "audit-torn" entry names); a chain that is broken is
// recorded by an "audit-broken" entry (file, line, seq, reason; once, not again at each later
// start) and goes on from the last entry's hash.
class AuditJournal {
 public:
  AuditJournal(IFileSystem& files, const IAuditClock& clock, AuditIdentity identity);

  // Checks the journal in `dataDir` and writes into it from now on. The entries that parse,
  // oldest first, go to `entries` when it is given (what was last recorded).
  void Open(const std::string& dataDir, std::vector<audit::Entry>* entries = nullptr);
  [[nodiscard]] bool IsOpen() const { return m_bOpen; }
  [[nodiscard]] const std::string& DataDir() const { return m_dataDir; }

  // Records `event` with its `details` (an object); true when it is on the disk.
  bool Append(const std::string& event, const nlohmann::json& details);

  [[nodiscard]] const std::string& LastHash() const { return m_lastHash; }
  [[nodiscard]] std::uint64_t LastSeq() const { return m_lastSeq; }
  // The month files in the data directory's AUDIT/, oldest first (full paths).
  [[nodiscard]] std::vector<std::string> MonthFiles() const;

 private:
  struct Waiting {
    std::string path;  // the month's file
    std::string line;  // with its line feed
  };
  // The path of the file the torn bytes went to ("" when none could be made).
  std::string KeepTornEntryAside(const std::string& path, const std::string& content,
                                 std::size_t goodLength, std::uint64_t seq);
  bool WriteWaiting();
  [[nodiscard]] std::string Relative(const std::string& path) const;

  IFileSystem& m_files;
  const IAuditClock& m_clock;
  AuditIdentity m_identity;
  std::string m_dataDir;  // with its final '/'
  bool m_bOpen = false;
  std::string m_lastHash = audit::kZeroHash;
  std::uint64_t m_lastSeq = 0;
  std::vector<Waiting> m_waiting;
  std::string m_lineFeedFirst;  // a file whose torn end could not be cut back
};

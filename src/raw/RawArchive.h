#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "raw/RawFormat.h"

class CQuorvixApp;
class IAuditClock;

// Writes the raw archive RAW/YYYYMMDD.QRW of the data directory ([Raw] On, Keep).
//
// - Every record goes through the application's output queue as a unit that is no line: while
//   a drain defers, records queue with the drain's lines and reach the disk in the same flush;
//   otherwise each is written and synced at once. The queue's backlog, fault rules and the
//   spill at a stop hold for them as for the lines.
// - Reads of the same millisecond go in one record, up to a record's payload (a full-speed
//   drain reads a few hundred bytes at a time): the read being gathered is handed to the queue
//   before the queue writes anything (COutputQueue::SetBeforeWrite), and before any other
//   record. A read that came with an error ends its record.
// - The first record of a run, and the first of each UTC day, makes the day's file with its
//   header when it is missing, or cuts the torn tail a power cut left in it (its whole records
//   are kept); at the first record of a day the archives older than Keep days are removed.
// - A file in RAW/ that does not begin with the archive's header is left as it is and nothing
//   is written to it (IsBlocked()).
class RawArchive {
 public:
  RawArchive(CQuorvixApp& app, const IAuditClock& clock);
  ~RawArchive();
  RawArchive(const RawArchive&) = delete;
  RawArchive& operator=(const RawArchive&) = delete;

  // Appends one record stamped now; nothing while [Raw] On is 0.
  void Record(raw::RawKind kind, std::uint8_t flags, std::string_view bytes);

  [[nodiscard]] const std::string& CurrentPath() const { return m_path; }
  [[nodiscard]] bool IsBlocked() const { return m_bBlocked; }

 private:
  void BeginFile(const std::string& path, std::int64_t day);
  void CutTo(const std::string& path, std::int64_t size);
  void RemoveOld(const std::string& folder, std::int64_t today);
  // The read being gathered goes to the queue.
  void HandOver();

  CQuorvixApp& m_app;
  const IAuditClock& m_clock;
  std::string m_path;  // the file being appended to
  std::int64_t m_day = 0;  // its UTC day
  std::string m_dataDir;   // the data directory it is in
  bool m_bBlocked = false;
  // The reads gathered for one record.
  bool m_bGathering = false;
  std::uint8_t m_gatheredFlags = 0;
  std::int64_t m_gatheredMs = 0;
  std::string m_gathered;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audit/AuditFormat.h"

class IFileSystem;

// What the audit trail viewer shows, without any widget: the month files of the data
// directory's AUDIT/ folder (named YYYYMM.jsonl, oldest first; other names there, such as a
// torn entry kept aside, are not part of the chain), their entries, the state of the chain, and
// the entries that pass a filter by event and by day.
//
// Where the chain breaks, the entries before the break are whole; the entries from the break on
// (the one that breaks it, when it still reads as an entry, and every later one that does: the
// writer records the break and goes on) are shown too, marked as unchecked.
//
// Nothing is written and no file is locked: the journal's writer is never kept out.
//
// A day is the entry's own local date, the date part of its "local" time (the day as the
// laboratory lived it, whatever the zone of the computer that views it); the time shown is
// that local time with its offset, which stays unambiguous across a change of daylight saving
// time.
//
// Load() may run on another thread than the one that reads the results, as long as nothing is
// read before it has returned.
class AuditViewModel {
 public:
  // One entry as the list shows it.
  struct Row {
    std::uint64_t seq = 0;
    std::string time;     // "2026-12-25 15:02:33 +01:00"
    std::string who;      // "lab@bench-1"
    std::string event;    // "setting-changed"
    std::string details;  // "section: Port, key: Baud, old: 2400, new: 9600"
    bool checked = true;  // false from the break of the chain on
  };

  // `dataDir` with or without its final separator.
  AuditViewModel(IFileSystem& files, std::string dataDir);

  // Lists the month files, reads them and checks the chain; shows every entry read.
  void Load();

  // The month files read, relative to the data directory ("AUDIT/202612.jsonl").
  [[nodiscard]] const std::vector<std::string>& MonthFiles() const { return m_files; }
  [[nodiscard]] const audit::Check& Chain() const { return m_check; }
  // The sentence at the top of the viewer: whole (how many entries, from which day to which),
  // empty, where it breaks and why, or that AUDIT/ cannot be listed.
  [[nodiscard]] std::string StatusText() const;

  // The entries read, and how many of them, from the first, the chain vouches for (all of them
  // when it is whole).
  [[nodiscard]] std::size_t EntryCount() const { return m_entries.size(); }
  [[nodiscard]] std::size_t CheckedCount() const { return m_nChecked; }
  // The events and the days present among them, each once, sorted.
  [[nodiscard]] const std::vector<std::string>& Events() const { return m_events; }
  [[nodiscard]] const std::vector<std::string>& Days() const { return m_days; }

  // Shows only the entries of `event` on `day` ("2026-12-25"); "" for any.
  void SetFilter(const std::string& event, const std::string& day);
  // The entries that pass the filter, in the order of the chain.
  [[nodiscard]] std::size_t ShownCount() const { return m_shown.size(); }
  [[nodiscard]] Row ShownRow(std::size_t index) const;

  // "2026-12-25T15:02:33.123+01:00" as "2026-12-25 15:02:33 +01:00"; other text as it is.
  [[nodiscard]] static std::string LocalTimeText(const std::string& local);
  // The "details" object as "key: value, ..." (the usual keys first, in the order a person
  // reads them; text without quotes unless empty); other text as it is.
  [[nodiscard]] static std::string ReadableDetails(const std::string& details);
  // The local date of an entry ("2026-12-25"), "" when its "local" has none.
  [[nodiscard]] static std::string DayOf(const audit::Entry& entry);

 private:
  // The entries from the break on that still read as entries, unchecked.
  void ReadPastTheBreak();

 private:
  IFileSystem& m_disk;
  std::string m_dataDir;  // with its final separator
  std::vector<std::string> m_files;
  audit::Check m_check;
  std::vector<audit::Entry> m_entries;
  std::vector<std::string> m_events;
  std::vector<std::string> m_days;
  std::vector<std::size_t> m_shown;
  std::size_t m_nChecked = 0;
  int m_nListError = 0;  // errno when AUDIT/ is there but cannot be listed
};

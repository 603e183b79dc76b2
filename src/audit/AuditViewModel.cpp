/*
 * Reads the audit journal for display and turns it into status text, filter choices and rows.
 * Load() lists and sorts the month files, has the chain verified, adds the readable entries after
 * a break, and then resets the filter. The entries stay in one list whose first m_nChecked are
 * vouched for; the filter keeps indexes into that list, and ShownRow() formats a row when asked.
 * Load() therefore has to run before the other results mean anything.
 */
#include "audit/AuditViewModel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "platform/FileSystem.h"

namespace {

using nlohmann::json;

// "YYYYMM.jsonl": six digits and the extension, nothing else.
bool IsMonthFileName(const std::string& name) {
  constexpr std::size_t kDigits = 6;
  const std::string extension = ".jsonl";
  // The exact length makes the indexes below valid and rejects longer names such as
  // "202612.jsonl.torn-5".
  if (name.size() != kDigits + extension.size()) return false;
  for (std::size_t i = 0; i < kDigits; ++i) {
    if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  return name.compare(kDigits, std::string::npos, extension) == 0;
}

// 1234567 as "1,234,567".
std::string WithThousands(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so the positions still to come do not shift: 1234567 gets a comma at 4
  // ("1234,567"), then at 1 ("1,234,567"). Stopping at 3 avoids a leading comma.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string ValueText(const json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return text.empty() ? std::string("\"\"") : text;
  }
  // Replacing invalid UTF-8 keeps dump() from throwing on a damaged entry.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The keys a person reads first, in this order (a setting: where, from what to what; a
// protocol: which, its file and seal; a fault; the log entries deleted; a stop; a start); the
// others follow sorted, a start's whole "settings" among them.
constexpr std::array<const char*, 19> kFirstKeys = {
    "section", "key",   "old",  "new",    "via",  "protocol", "format", "file",  "line", "size",
    "sha256",  "error", "reason", "lost", "count", "first",   "last",   "exit",  "stopped"};

}  // namespace

AuditViewModel::AuditViewModel(IFileSystem& files, std::string dataDir)
    : m_disk(files), m_dataDir(std::move(dataDir)) {
  // An empty directory stays empty, since a lone '/' would point at the root.
  if (!m_dataDir.empty() && m_dataDir.back() != '/') m_dataDir += '/';
}

void AuditViewModel::Load() {
  m_files.clear();
  m_entries.clear();
  std::vector<DirectoryEntry> listed;
  m_nListError = 0;
  const std::string folder = m_dataDir + audit::kFolder;
  if (!m_disk.ListDirectory(folder, listed)) {
    // The error is taken before Exists() can change it. A missing folder counts as no trail yet;
    // one that exists gets a nonzero code, EIO if none was set, because zero means the listing
    // worked.
    const int error = m_disk.LastError();
    if (m_disk.Exists(folder)) m_nListError = error != 0 ? error : EIO;
  } else {
    for (const DirectoryEntry& entry : listed) {
      if (entry.bRegular && IsMonthFileName(entry.name)) {
        m_files.push_back(std::string(audit::kFolder) + "/" + entry.name);
      }
    }
  }
  // Names of equal width with the year first sort by text into date order, the order the chain is
  // checked in.
  std::sort(m_files.begin(), m_files.end());
  std::vector<std::string> paths;
  paths.reserve(m_files.size());
  for (const std::string& file : m_files) paths.push_back(m_dataDir + file);
  m_check = audit::Verify(m_disk, paths, &m_entries);
  // Made relative like the names in m_files, because ReadPastTheBreak() finds the broken file by
  // comparing the two.
  if (!m_check.whole && m_check.file.compare(0, m_dataDir.size(), m_dataDir) == 0) {
    m_check.file.erase(0, m_dataDir.size());
  }
  // Counted before unchecked entries are added, so the number marks the border between the two
  // kinds.
  m_nChecked = m_entries.size();
  if (!m_check.whole) ReadPastTheBreak();

  std::set<std::string> events;
  std::set<std::string> days;
  for (const audit::Entry& entry : m_entries) {
    events.insert(entry.event);
    const std::string day = DayOf(entry);
    if (!day.empty()) days.insert(day);
  }
  m_events.assign(events.begin(), events.end());
  m_days.assign(days.begin(), days.end());
  // The old indexes refer to the entries of the previous load and must be rebuilt.
  SetFilter("", "");
}

void AuditViewModel::ReadPastTheBreak() {
  bool reached = false;
  for (const std::string& file : m_files) {
    if (!reached && file != m_check.file) continue;
    // The broken file is read from the line of the break, later files from their first line. A
    // break without a line (0) skips its own file but not those after it.
    const std::uint64_t from = reached ? 1 : m_check.line;
    reached = true;
    std::string content;
    if (from == 0 || !ReadWholeFile(m_disk, m_dataDir + file, content, OpenMode::kReadUnlocked)) {
      continue;
    }
    std::size_t start = 0;
    for (std::uint64_t line = 1; start < content.size(); ++line) {
      const std::size_t end = content.find('\n', start);
      if (end == std::string::npos) break;  // a torn last entry
      audit::Entry entry;
      if (line >= from && audit::ParseLine(content.substr(start, end - start), entry)) {
        m_entries.push_back(std::move(entry));
      }
      start = end + 1;
    }
  }
}

std::string AuditViewModel::StatusText() const {
  if (m_nListError != 0) {
    return std::string("The audit trail cannot be read: the folder ") + audit::kFolder +
           " cannot be listed (" + std::strerror(m_nListError) + ")";
  }
  if (!m_check.whole) {
    std::string text = "The audit trail is broken at " + m_check.file;
    if (m_check.line > 0) text += " line " + std::to_string(m_check.line);
    text += ": " + m_check.reason;
    // With 1,200 entries of which 1,000 are checked, the text says 1,000 before the break and 200
    // from there on.
    const std::size_t after = m_entries.size() - m_nChecked;
    const std::string before = m_nChecked == 0   ? std::string("no entry before it")
                               : m_nChecked == 1 ? std::string("1 entry before it")
                                                 : WithThousands(m_nChecked) + " entries before it";
    if (after == 0) return text + " (" + before + ")";
    return text + " (" + before + "; " + (after == 1 ? std::string("1 entry") : WithThousands(after) + " entries") +
           " from there on, unchecked)";
  }
  if (m_entries.empty()) {
    return m_files.empty() ? "There is no audit trail yet: the data directory has no month file in AUDIT/"
                           : "The audit trail is whole and holds no entry yet";
  }
  const std::string count =
      m_entries.size() == 1 ? std::string("1 entry") : WithThousands(m_entries.size()) + " entries";
  const std::string first = DayOf(m_entries.front());
  const std::string last = DayOf(m_entries.back());
  if (first == last) return "The audit trail is whole: " + count + " on " + first;
  return "The audit trail is whole: " + count + " from " + first + " to " + last;
}

void AuditViewModel::SetFilter(const std::string& event, const std::string& day) {
  m_shown.clear();
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    const audit::Entry& entry = m_entries[i];
    if (!event.empty() && entry.event != event) continue;
    // An entry without a readable date has the day "", so it appears only while no day is chosen.
    if (!day.empty() && DayOf(entry) != day) continue;
    m_shown.push_back(i);
  }
}

// `index` must be below ShownCount(); it is not tested here.
AuditViewModel::Row AuditViewModel::ShownRow(std::size_t index) const {
  const audit::Entry& entry = m_entries[m_shown[index]];
  Row row;
  row.seq = entry.seq;
  row.time = LocalTimeText(entry.local);
  row.who = entry.user + "@" + entry.host;
  row.event = entry.event;
  row.details = ReadableDetails(entry.details);
  row.checked = m_shown[index] < m_nChecked;
  return row;
}

std::string AuditViewModel::LocalTimeText(const std::string& local) {
  // YYYY-MM-DDThh:mm:ss[.fff](+hh:mm|-hh:mm|Z)
  constexpr std::size_t kSeconds = 19;
  if (local.size() < kSeconds || local[10] != 'T') return local;
  // Starts after the 19 characters of date and time and steps over a fraction: ".123" moves it
  // from 19 to 23, where "+01:00" begins.
  std::size_t zone = kSeconds;
  if (zone < local.size() && local[zone] == '.') {
    ++zone;
    while (zone < local.size() && std::isdigit(static_cast<unsigned char>(local[zone])) != 0) ++zone;
  }
  std::string text = local.substr(0, 10) + " " + local.substr(11, kSeconds - 11);
  if (zone < local.size()) text += " " + local.substr(zone);
  return text;
}

std::string AuditViewModel::ReadableDetails(const std::string& details) {
  const json object = json::parse(details, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return details;
  std::string text;
  const auto add = [&text](const std::string& key, const json& value) {
    if (!text.empty()) text += ", ";
    text += key + ": " + ValueText(value);
  };
  for (const char* key : kFirstKeys) {
    const auto it = object.find(key);
    if (it != object.end()) add(key, *it);
  }
  // Adds the keys the first pass did not know, so no detail is lost: "zone" would follow "section"
  // and "key" whatever their order in the entry.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const bool first = std::find_if(kFirstKeys.begin(), kFirstKeys.end(), [&](const char* key) {
                         return it.key() == key;
                       }) != kFirstKeys.end();
    if (!first) add(it.key(), it.value());
  }
  return text;
}

std::string AuditViewModel::DayOf(const audit::Entry& entry) {
  // The length test comes first so that positions 4 and 7 exist; the digits themselves are not
  // checked.
  if (entry.local.size() < 10 || entry.local[4] != '-' || entry.local[7] != '-') return {};
  return entry.local.substr(0, 10);
}

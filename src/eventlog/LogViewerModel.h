#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/AppTypes.h"

class IFile;
class IFileSystem;

// The working copy of the event log that the Log viewer shows and edits, without any widget.
//
// Load() reads the log as the viewer opens: the newest entries (at most the limit, when the
// limit is on). The list is shown newest first; list index 0 is the top line. Delete and
// Delete All change only the list. Save() is the viewer's OK: it takes up the entries appended
// to the log while the viewer was open and replaces the log with the newest entries of the
// list (cut to the limit when it is on), oldest first.
//
// Safe choices where the log cannot be trusted:
// - when Load() could not read the log, Save() leaves the file untouched (the list holds none
//   of its entries);
// - when the log rolled over while the viewer was open (its count at Save() is below the count
//   seen at Load()), every entry of the new log is taken into the list, so none is lost; the
//   entries appended before the roll-over stay in the previous log;
// - the log is replaced atomically (a temporary file renamed over it), so a failing write
//   leaves the old log whole;
// - a negative limit counts as 0, and the file never counts more than 32767 entries.
class LogViewerModel {
 public:
  enum class Status { kOk, kCantOpen, kCantRead };

  static constexpr const char* kCantOpenText = "Can't open log file";
  static constexpr const char* kCantReadText = "Can't read log file";
  // The message of a failure ("" for kOk).
  [[nodiscard]] static const char* MessageText(Status status);

  LogViewerModel(IFileSystem& files, std::string strLogFile, BOOL bLimitLog,
                 std::int16_t nLimitNumber);

  // Fills the list from the log. A failing or short read of an entry ends the list there
  // (kOk with what was read); a log that cannot be opened gives kCantOpen, a count that cannot
  // be read (or a failing seek) kCantRead, both with an empty list.
  [[nodiscard]] Status Load();

  [[nodiscard]] std::size_t ItemCount() const { return m_entries.size(); }
  // The text of the item at a list index (0 = top = newest), as the log stores it.
  [[nodiscard]] const std::string& ItemText(std::size_t listIndex) const;

  // Removes the items at the given list indexes (any order; duplicates and indexes outside
  // the list are ignored).
  void DeleteItems(const std::vector<std::size_t>& listIndexes);
  void DeleteAll() { DeleteItems(AllListIndexes()); }
  // The items removed by Delete and Delete All since Load().
  [[nodiscard]] std::size_t DeletedCount() const { return m_nDeleted; }
  // The texts of the oldest and the newest of them, in the log's order ("" when none).
  [[nodiscard]] const std::string& FirstDeletedText() const { return m_firstDeleted.text; }
  [[nodiscard]] const std::string& LastDeletedText() const { return m_lastDeleted.text; }

  // Rewrites the log from the list. kCantOpen or kCantRead leave the log as it was.
  [[nodiscard]] Status Save();

  // After a failed Load() or Save(): the log file's path and the reason, for the user.
  [[nodiscard]] std::string ErrorDetails() const;

  // The count that the log held when Load() ran.
  [[nodiscard]] std::int16_t EntryCount() const { return m_nEntryCount; }
  [[nodiscard]] bool LoadFailed() const { return m_bLoadFailed; }

 private:
  struct Header {
    Status status = Status::kOk;
    std::int16_t count = 0;
  };
  // The entry count at the start of an open log (0 for a file shorter than the count).
  Header ReadCount(IFile& file) const;
  // Reads up to `count` entries from entry `first` on and appends their texts to `out`,
  // oldest first; stops at a failing or short read. False when the seek fails.
  bool ReadEntries(IFile& file, std::int64_t first, std::int64_t count,
                   std::vector<std::string>& out) const;
  [[nodiscard]] std::size_t EffectiveLimit() const;
  [[nodiscard]] std::vector<std::size_t> AllListIndexes() const;

  IFileSystem& m_files;
  std::string m_strLogFile;
  BOOL m_bLimitLog = 0;
  std::int16_t m_nLimitNumber = 0;
  std::int16_t m_nEntryCount = 0;
  int m_nLastError = 0;  // errno of the last failure (0: not known)
  bool m_bLoadFailed = false;
  std::vector<std::string> m_entries;  // oldest first; list index i is m_entries[size-1-i]
  std::size_t m_nDeleted = 0;
  // Where the deleted items stood among those Load() read, in order, and the outermost two.
  struct Deleted {
    std::size_t row = 0;
    std::string text;
  };
  std::vector<std::size_t> m_deletedRows;
  Deleted m_firstDeleted;
  Deleted m_lastDeleted;
};

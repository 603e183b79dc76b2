#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IFileSystem;

// One write of a batch: a string value (integers as "%d").
struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
};

// The program's private profile: INI text read and written directly, with the rules users of
// the profile have always relied on. Sections and keys match case-insensitively; sections,
// keys, comments and lines the store does not understand survive every write; a new key goes
// to the end of its section, a new section to the end of the file. Every write replaces the
// file atomically (temporary file in the same folder, synced, renamed over the old one, folder
// synced), so a power cut leaves the old profile or the new one, never a broken one. Writes
// that fail are silent for the program (the result is only for tests); nothing already on
// disk is damaged by them. The folder of the file is made on the first write.
//
// Reading: blanks around section names, keys and values are dropped; a value enclosed in a
// matching pair of double or single quotes loses that pair; a value ends at a zero byte.
// Lines whose first non-blank character is ';' are comments. Writing: a value that would not
// read back as written (blanks at an end, or enclosed in quotes) is written inside double
// quotes; a value ends at its first line break, so no value can add lines to the file.
class IniStore {
 public:
  static constexpr int kMaxString = 259;  // characters a string read returns at most

  IniStore(IFileSystem& files, std::string path);

  // The profile as one reading of the file found it, parsed once: reading many settings asks
  // this instead of reading and parsing the file again for every key. A file that cannot be
  // read gives an empty snapshot (every key missing).
  class Snapshot {
   public:
    explicit Snapshot(std::string_view text);
    // As IniStore::GetInt and IniStore::GetString below.
    [[nodiscard]] int GetInt(const std::string& section, const std::string& key, int def) const;
    [[nodiscard]] std::string GetString(const std::string& section, const std::string& key,
                                        const std::string& def) const;

   private:
    [[nodiscard]] const std::string* Find(const std::string& section,
                                          const std::string& key) const;
    std::unordered_map<std::string, std::string> m_values;  // the first line of each key
  };
  [[nodiscard]] Snapshot Read() const;

  // ---- The reading at the start ----
  // The profile is read without a lock: it is only ever replaced by a rename, so a reader
  // never sees half of it, and nobody who may read it can hold the program up by locking it.
  // A missing profile gives the defaults (an empty snapshot). A profile that is there but
  // cannot be read, or is no regular file (a folder, a FIFO, a device or a link to one), is
  // never taken as empty: false, with errno in `error` (EISDIR a folder, EINVAL no regular
  // file). An error of the reading itself (EIO, a share that does not answer) is tried again
  // every kRetryStepMs for kRetryMs first.
  static constexpr int kRetryMs = 3000;
  static constexpr int kRetryStepMs = 200;
  [[nodiscard]] bool ReadForStart(Snapshot& out, int& error) const;
  // The wait between two tries (a test waits for nothing).
  void SetRetryWait(std::function<void(int ms)> wait) { m_fnWait = std::move(wait); }
  // What the user is told when ReadForStart fails, naming the file and the reason.
  [[nodiscard]] static std::string ReadErrorText(const std::string& path, int error);

  // The value read as a decimal integer (leading blanks, optional sign, digits; no digits
  // give 0), or `def` when the key is missing.
  [[nodiscard]] int GetInt(const std::string& section, const std::string& key, int def) const;
  // The value (at most kMaxString characters), or `def` when the key is missing.
  [[nodiscard]] std::string GetString(const std::string& section, const std::string& key,
                                      const std::string& def) const;
  // "%d".
  bool WriteInt(const std::string& section, const std::string& key, int value);
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  // The writes applied in order, as that many single writes would, to one reading of the file
  // (parsed once) and put on disk as one atomic replacement: all of them or none.
  bool WriteStrings(const std::vector<IniEntry>& entries);
  // errno of the last write that failed (0: it failed without one, or it succeeded).
  [[nodiscard]] int LastError() const { return m_nError; }

  [[nodiscard]] const std::string& Path() const { return m_path; }

 private:
  IFileSystem& m_files;
  std::string m_path;
  int m_nError = 0;
  std::function<void(int ms)> m_fnWait;
  // The text last read or written: a read that fails while the file is there (a disk that
  // does not answer, a passing error) gives it rather than the defaults.
  mutable std::optional<std::string> m_lastText;
};

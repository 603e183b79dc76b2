#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// How much one Refresh may do, so that a folder full of files or a huge (or sparse) file costs
// a bounded look, never a read of every byte.
struct FiledScanLimits {
  // Files listed of one protocol folder: the newest ones; the others are counted as left out.
  std::size_t nFilesPerFolder = 1000;
  // A text file up to this size has its lines counted by reading it (only what is new since the
  // last look); a larger one is looked at only in its first kHeadBytes and is not counted.
  std::int64_t nCountUpTo = 16 * 1024 * 1024;
  // Bytes one Refresh reads of all files together; files it did not come to are read on by the
  // next Refresh (Incomplete() tells that one is due).
  std::int64_t nReadPerRefresh = 32 * 1024 * 1024;
  // What is read of a text file too large to count, to tell its format.
  static constexpr std::int64_t kHeadBytes = 64 * 1024;
};

// The output files of a data directory as the filed-protocols panel lists them: the files
// ending ".TXT" or ".DA" in the protocol folders 01 to 15 (named with two digits, as the
// program names them), and the fallback file. Files are read without a lock, so the writer is
// never kept out, and only what changed since the last Refresh is read again: a text file that
// grew is read from where the last look ended; MultiCalc records are counted from the size, and
// only the first and the last whole record are read.
struct FiledFile {
  std::string strPath;
  std::string strFolder;  // the protocol folder's name; empty for the fallback file
  std::string strName;
  int nProtocol = 0;      // 1..15; 0 for the fallback file
  // "Plain", "Excel", "MultiCalc", "MultiCalc dual"; "Text" for a text file that shows no
  // line end yet. A text file's format is told by its line ends: Excel drops the line feeds
  // of the received lines, Plain keeps them.
  std::string strFormat;
  bool bRecords = false;  // MultiCalc records, counted in nCount; else text lines
  std::int64_t nSize = 0;
  std::int64_t nModified = 0;  // seconds since 1970 (UTC)
  std::int64_t nCount = 0;     // lines (a last line without its end counted too) or whole records
  std::size_t nPartialBytes = 0;  // records: bytes of a last record that is not whole
  // The text file is larger than FiledScanLimits::nCountUpTo: nCount is not known.
  bool bTooLargeToCount = false;
  // The Refresh ran out of its read budget before it read all that is new in this file: the
  // count is that of the bytes read so far (nScanned of nSize); the next Refresh reads on.
  bool bPending = false;
  // The seal beside the file (its name + ".sha256"), as the folder tells of it; such seals are
  // not listed themselves.
  bool bSeal = false;
  std::int64_t nSealSize = 0;
  std::int64_t nSealModified = 0;

  // What was read of the file so far, so that a file that grew is read on from there.
  struct Scan {
    std::int64_t nRead = 0;
    std::int64_t nLineFeeds = 0;
    std::int64_t nBareReturns = 0;  // CR not followed by LF
    bool bZeroByte = false;
    bool bDualSeen = false;  // some record holds a value B
    char cLast = '\0';
  } scan;
};

class FiledProtocolList {
 public:
  FiledProtocolList(IFileSystem& files, std::string strDataDir, std::string strFallbackPath,
                    FiledScanLimits limits = {});

  // Looks at the folders again; true when the list changed. A folder that cannot be read
  // lists nothing; a file that cannot be read keeps what was read of it before.
  bool Refresh();
  // Newest first (by modification time, then by name, the higher sequence first).
  [[nodiscard]] const std::vector<FiledFile>& Files() const { return m_files; }
  [[nodiscard]] const std::string& DataDir() const { return m_strDataDir; }
  // Files of the last Refresh that were not listed because their folder held more than
  // FiledScanLimits::nFilesPerFolder output files (the oldest are left out).
  [[nodiscard]] std::size_t LeftOut() const { return m_nLeftOut; }
  // The last Refresh stopped at its read budget: some file is still to be read on.
  [[nodiscard]] bool Incomplete() const { return m_bIncomplete; }
  // The folders the last Refresh listed: the data directory, when it could be listed, and its
  // protocol folders (paths ending '/'), so that a caller can watch them.
  [[nodiscard]] const std::vector<std::string>& Folders() const { return m_folders; }

  // The protocol number of a protocol folder's name ("01" to "15"), 0 for any other name.
  [[nodiscard]] static int ProtocolOfFolder(const std::string& name);
  // The file is one of the output files: a name ending ".TXT" or ".DA".
  [[nodiscard]] static bool IsOutputFileName(const std::string& name);

 private:
  // Reads what is new in the file within the budget; false when it could not be read.
  bool Scan(FiledFile& file, std::int64_t nSize, std::int64_t& budget);
  bool ScanText(FiledFile& file, std::int64_t nSize, std::int64_t& budget);
  bool ScanRecords(FiledFile& file, std::int64_t nSize, std::int64_t& budget);
  void Classify(FiledFile& file, std::int64_t nSize) const;
  void Look(const std::string& path, const std::string& folder, const std::string& name,
            int nProtocol, const DirectoryEntry& entry, std::int64_t& budget,
            std::vector<FiledFile>& out);

  IFileSystem& m_fs;
  std::string m_strDataDir;
  std::string m_strFallbackPath;
  FiledScanLimits m_limits;
  std::vector<FiledFile> m_files;
  std::map<std::string, FiledFile> m_known;  // by path, what the last Refresh read
  std::vector<std::string> m_folders;
  std::size_t m_nLeftOut = 0;
  bool m_bIncomplete = false;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The output files of a data directory as the filed-protocols panel lists them: the files
// ending ".TXT" or ".DA" in the protocol folders 01 to 15 (a two-character name that the
// document gives protocols 1 to 15: "05", " 5" or "+5"), and the fallback file. Files are read
// without a lock, so the writer is never kept out, and only what changed since the last
// Refresh is read again: a file that grew is read from where the last look ended.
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
  FiledProtocolList(IFileSystem& files, std::string strDataDir, std::string strFallbackPath);

  // Looks at the folders again; true when the list changed. A folder that cannot be read
  // lists nothing; a file that cannot be read keeps what was read of it before.
  bool Refresh();
  // Newest first (by modification time, then by name, the higher sequence first).
  [[nodiscard]] const std::vector<FiledFile>& Files() const { return m_files; }
  [[nodiscard]] const std::string& DataDir() const { return m_strDataDir; }

  // The protocol number of a protocol folder's name, 0 for any other name.
  [[nodiscard]] static int ProtocolOfFolder(const std::string& name);
  // The file is one of the output files: a name ending ".TXT" or ".DA".
  [[nodiscard]] static bool IsOutputFileName(const std::string& name);

 private:
  // Reads what is new in the file; false when it could not be read.
  bool Scan(FiledFile& file, std::int64_t nSize);
  void Classify(FiledFile& file) const;
  void Look(const std::string& path, const std::string& folder, const std::string& name,
            int nProtocol, const DirectoryEntry& entry, std::vector<FiledFile>& out);

  IFileSystem& m_fs;
  std::string m_strDataDir;
  std::string m_strFallbackPath;
  std::vector<FiledFile> m_files;
  std::map<std::string, FiledFile> m_known;  // by path, what the last Refresh read
};

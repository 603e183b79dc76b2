/*
 * Keeps a list of the output files in the protocol folders and of the fallback file, with format
 * and count worked out from their bytes. Refresh lists the folders and calls Look for each output
 * file it keeps; Look reuses the entry from m_known when nothing changed, and otherwise runs Scan
 * and then Classify. The byte budget is passed by reference through all of them, so files met
 * early can use up what later ones need; those stay pending for another Refresh. Seals are noted
 * after Look, and the sorted result replaces both m_files and m_known.
 */
#include "output/FiledProtocolList.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "output/MultiCalcRecord.h"
#include "output/OutputFileNames.h"

namespace {

constexpr int kFirstProtocol = 1;
constexpr int kLastProtocol = 15;
const std::string kSealExtension = ".sha256";

bool EndsWith(const std::string& text, const std::string& end) {
  // The text must be longer than the ending, so a file named just ".TXT" does not count.
  return text.size() > end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the folder tells of a file's seal (none: null).
void NoteSeal(FiledFile& file, const DirectoryEntry* seal) {
  file.bSeal = seal != nullptr;
  file.nSealSize = seal != nullptr ? seal->nSize : 0;
  file.nSealModified = seal != nullptr ? seal->nModified : 0;
}

std::string WithSlash(std::string dir) {
  // Paths are built by plain concatenation, hence the slash; an empty directory stays empty, as a
  // lone slash would mean the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

FiledProtocolList::FiledProtocolList(IFileSystem& files, std::string strDataDir,
                                     std::string strFallbackPath, FiledScanLimits limits)
    : m_fs(files),
      m_strDataDir(WithSlash(std::move(strDataDir))),
      m_strFallbackPath(std::move(strFallbackPath)),
      m_limits(limits) {}

int FiledProtocolList::ProtocolOfFolder(const std::string& name) {
  // Only the name the program gives a protocol folder: two digits, "01" to "15".
  if (name.size() != 2 || name[0] < '0' || name[0] > '9' || name[1] < '0' || name[1] > '9') {
    return 0;
  }
  // "07" gives 7; "00" and "16" fall outside the range and give 0.
  const int number = (name[0] - '0') * 10 + (name[1] - '0');
  return number >= kFirstProtocol && number <= kLastProtocol ? number : 0;
}

bool FiledProtocolList::IsOutputFileName(const std::string& name) {
  return EndsWith(name, kTextExtension) || EndsWith(name, kMultiCalcExtension);
}

bool FiledProtocolList::Scan(FiledFile& file, std::int64_t nSize, std::int64_t& budget) {
  return file.bRecords ? ScanRecords(file, nSize, budget) : ScanText(file, nSize, budget);
}

// Counts on a copy of the scan state and stores it at the end, so a read that fails half-way
// leaves the earlier counts intact.
bool FiledProtocolList::ScanText(FiledFile& file, std::int64_t nSize, std::int64_t& budget) {
  FiledFile::Scan scan = file.scan;
  if (nSize < scan.nRead) scan = FiledFile::Scan{};  // cut or replaced: read it again
  file.bTooLargeToCount = nSize > m_limits.nCountUpTo;
  const std::int64_t end =
      file.bTooLargeToCount ? std::min(nSize, FiledScanLimits::kHeadBytes) : nSize;
  // Only up to the budget and the size looked at, so that what is counted is what the folder
  // told.
  const std::int64_t stop = std::min(end, scan.nRead + std::max<std::int64_t>(budget, 0));
  // With 100 bytes read before, a size of 500 and a budget of 150, stop is 250 and the file stays
  // pending.
  file.bPending = stop < end;
  // Nothing new or no budget left: the file is not opened, but a scan reset above must still be
  // stored.
  if (scan.nRead >= stop) {
    file.scan = scan;
    return true;
  }
  auto in = m_fs.Open(file.strPath, OpenMode::kReadUnlocked);
  if (!in || !in->Seek(scan.nRead)) return false;
  char buffer[16384];
  while (scan.nRead < stop) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(sizeof buffer), stop - scan.nRead));
    const std::int64_t n = in->Read(buffer, want);
    if (n < 0) return false;
    if (n == 0) break;
    budget -= n;
    for (std::int64_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        ++scan.nLineFeeds;
        // The CR was counted as bare when it came, so its LF takes that back. cLast is part of the
        // scan state, so this also works when the pair is split between two buffers or two looks.
        if (scan.cLast == '\r') --scan.nBareReturns;  // CR LF is one line end
      } else if (c == '\r') {
        ++scan.nBareReturns;
      } else if (c == '\0') {
        scan.bZeroByte = true;
      }
      scan.cLast = c;
    }
    scan.nRead += n;
  }
  file.scan = scan;
  return true;
}

bool FiledProtocolList::ScanRecords(FiledFile& file, std::int64_t nSize, std::int64_t& budget) {
  // The records are counted from the size; a value B makes the file dual, and a dual file has
  // it in every record: the first and the newest whole record are enough to tell.
  FiledFile::Scan scan = file.scan;
  if (nSize < scan.nRead) scan = FiledFile::Scan{};
  file.bTooLargeToCount = false;
  file.bPending = false;
  constexpr std::int64_t kRecord = MultiCalcRecord::kSize;
  const std::int64_t whole = nSize / kRecord;
  // No whole record has been added since the last look, so nothing needs reading. At 100 bytes
  // read, growth to 110 stops here, while growth to 120 completes a third record and goes on to
  // read it at offset 80.
  if (whole == 0 || scan.nRead >= whole * kRecord) {
    scan.nRead = std::max(scan.nRead, nSize);
    file.scan = scan;
    return true;
  }
  // The budget is checked before the file is opened, not per record: up to 80 bytes may then take
  // it below zero, which ScanText allows for by clamping it.
  if (budget <= 0) {
    file.bPending = true;  // read on by the next look
    file.scan = scan;
    return true;
  }
  auto in = m_fs.Open(file.strPath, OpenMode::kReadUnlocked);
  if (!in) return false;
  std::vector<std::int64_t> offsets;
  // The first record is read once; later looks at a growing file read just the newest whole one.
  if (scan.nRead < kRecord) offsets.push_back(0);
  if (whole > 1) offsets.push_back((whole - 1) * kRecord);
  for (const std::int64_t offset : offsets) {
    unsigned char bytes[MultiCalcRecord::kSize];
    if (!in->Seek(offset)) return false;
    std::int64_t got = 0;
    // A read may return fewer bytes than asked, so it is repeated until the record is whole or the
    // file ends.
    while (got < kRecord) {
      const std::int64_t n = in->Read(bytes + got, static_cast<std::size_t>(kRecord - got));
      if (n < 0) return false;
      if (n == 0) break;
      got += n;
    }
    budget -= got;
    // A record cut short is not judged, because the unread part of the buffer is uninitialized.
    if (got == kRecord && !MultiCalcRecord::IsMissing(MultiCalcRecord::Decode(bytes).fValueB)) {
      scan.bDualSeen = true;
    }
  }
  scan.nRead = nSize;
  file.scan = scan;
  return true;
}

void FiledProtocolList::Classify(FiledFile& file, std::int64_t nSize) const {
  const FiledFile::Scan& s = file.scan;
  if (file.bRecords || s.bZeroByte) {
    // A zero byte is no counter text: records that reached a text name (the fallback file).
    if (!file.bRecords) file.bPending = false;  // counted from the size from now on
    // The flag is kept with the entry in m_known, so later looks at this file go through
    // ScanRecords.
    file.bRecords = true;
    file.bTooLargeToCount = false;
    file.strFormat = s.bDualSeen ? "MultiCalc dual" : "MultiCalc";
    // 100 bytes give 2 records and 20 partial bytes.
    file.nCount = nSize / MultiCalcRecord::kSize;
    file.nPartialBytes = static_cast<std::size_t>(nSize % MultiCalcRecord::kSize);
    return;
  }
  // Bare returns must at least match the line feeds, because an Excel file's header may end in CR
  // LF. Such a header followed by "a", CR, "b" has one of each and ends in neither, so it is
  // Excel; a last LF rules Excel out.
  const bool moreReturns = s.nBareReturns > 0 && s.nBareReturns >= s.nLineFeeds;
  if (s.cLast == '\r' || (s.cLast != '\n' && moreReturns)) {
    file.strFormat = "Excel";
  } else if (s.nLineFeeds > 0) {
    file.strFormat = "Plain";
  } else {
    file.strFormat = "Text";
  }
  // A last line without its end counts too: "a", CR, LF, "b" gives 1 + 0 + 1 = 2.
  const bool open = s.nRead > 0 && s.cLast != '\n' && s.cLast != '\r';
  file.nCount = s.nLineFeeds + s.nBareReturns + (open ? 1 : 0);
}

void FiledProtocolList::Look(const std::string& path, const std::string& folder,
                             const std::string& name, int nProtocol, const DirectoryEntry& entry,
                             std::int64_t& budget, std::vector<FiledFile>& out) {
  FiledFile file;
  const auto known = m_known.find(path);
  if (known != m_known.end()) {
    file = known->second;
    // A pending file is read on even when size and time are unchanged, since its count is still
    // partial.
    if (file.nSize == entry.nSize && file.nModified == entry.nModified && !file.bPending) {
      out.push_back(file);
      return;
    }
    // Same size with a new time cannot be an append, so the old counts are dropped. A file that
    // grew is taken as appended to and keeps them.
    if (entry.nSize == file.nSize && entry.nModified != file.nModified) {
      file.scan = FiledFile::Scan{};  // rewritten in place
    }
  } else {
    file.strPath = path;
    file.strFolder = folder;
    file.strName = name;
    file.nProtocol = nProtocol;
    file.bRecords = EndsWith(name, kMultiCalcExtension);
  }
  // After a failed read the old size and time stay in the entry, so a changed file still differs
  // at the next look and is tried again.
  if (Scan(file, entry.nSize, budget)) {
    file.nSize = entry.nSize;
    file.nModified = entry.nModified;
    Classify(file, entry.nSize);
  }
  if (file.bPending) m_bIncomplete = true;
  out.push_back(file);
}

bool FiledProtocolList::Refresh() {
  std::vector<FiledFile> found;
  std::int64_t budget = m_limits.nReadPerRefresh;
  m_nLeftOut = 0;
  m_bIncomplete = false;
  m_folders.clear();
  std::vector<DirectoryEntry> folders;
  if (m_fs.ListDirectory(m_strDataDir, folders)) {
    m_folders.push_back(m_strDataDir);
    std::vector<DirectoryEntry> entries;
    for (const DirectoryEntry& folder : folders) {
      const int nProtocol = ProtocolOfFolder(folder.name);
      if (!folder.bDirectory || nProtocol == 0) continue;
      const std::string dir = m_strDataDir + folder.name + "/";
      if (!m_fs.ListDirectory(dir, entries)) continue;
      m_folders.push_back(dir);
      // The seals beside the files, by the name of the file they seal.
      std::map<std::string, DirectoryEntry> seals;
      for (const DirectoryEntry& entry : entries) {
        if (entry.bRegular && EndsWith(entry.name, kSealExtension)) {
          // The seal "x.TXT.sha256" is filed under "x.TXT", the key looked up below.
          seals.emplace(entry.name.substr(0, entry.name.size() - kSealExtension.size()), entry);
        }
      }
      const auto notOurs = [](const DirectoryEntry& entry) {
        return !entry.bRegular || !IsOutputFileName(entry.name);
      };
      // This also drops the seals from the entries, so they have to be collected first.
      entries.erase(std::remove_if(entries.begin(), entries.end(), notOurs), entries.end());
      if (entries.size() > m_limits.nFilesPerFolder) {
        // The newest are kept, in the order the list is shown.
        const auto newer = [](const DirectoryEntry& a, const DirectoryEntry& b) {
          return std::tie(a.nModified, a.name) > std::tie(b.nModified, b.name);
        };
        const auto keep = entries.begin() + static_cast<std::ptrdiff_t>(m_limits.nFilesPerFolder);
        // Moves the newest files to the front without ordering them, which is enough here because
        // the whole list is sorted at the end.
        std::nth_element(entries.begin(), keep, entries.end(), newer);
        m_nLeftOut += entries.size() - m_limits.nFilesPerFolder;
        entries.erase(keep, entries.end());
      }
      for (const DirectoryEntry& entry : entries) {
        Look(dir + entry.name, folder.name, entry.name, nProtocol, entry, budget, found);
        const auto seal = seals.find(entry.name);
        // Look adds exactly one entry on every path, so back() is this file. Noting the seal here,
        // outside the reuse in Look, lets a new seal show up beside an unchanged file.
        NoteSeal(found.back(), seal != seals.end() ? &seal->second : nullptr);
      }
    }
  }
  const std::string fallbackDir = DirectoryOf(m_strFallbackPath);
  const std::string fallbackName = m_strFallbackPath.substr(fallbackDir.size());
  std::vector<DirectoryEntry> home;
  if (!m_strFallbackPath.empty() && m_fs.ListDirectory(fallbackDir, home)) {
    for (const DirectoryEntry& entry : home) {
      if (entry.name == fallbackName && entry.bRegular) {
        Look(m_strFallbackPath, std::string(), entry.name, 0, entry, budget, found);
        const auto seal = std::find_if(home.begin(), home.end(), [&](const DirectoryEntry& e) {
          return e.bRegular && e.name == fallbackName + kSealExtension;
        });
        NoteSeal(found.back(), seal != home.end() ? &*seal : nullptr);
      }
    }
  }
  // The path as last key gives files of equal time and name a fixed order; without it the
  // comparison below could report a change where there is none.
  std::sort(found.begin(), found.end(), [](const FiledFile& a, const FiledFile& b) {
    return std::tie(a.nModified, a.strName, a.strPath) >
           std::tie(b.nModified, b.strName, b.strPath);
  });

  // Entries are compared by position, which relies on both lists being sorted the same way; a file
  // that moved in the list counts as a change.
  bool changed = found.size() != m_files.size();
  for (std::size_t i = 0; !changed && i < found.size(); ++i) {
    changed = found[i].strPath != m_files[i].strPath || found[i].nSize != m_files[i].nSize ||
              found[i].nModified != m_files[i].nModified ||
              found[i].strFormat != m_files[i].strFormat ||
              found[i].nCount != m_files[i].nCount || found[i].bPending != m_files[i].bPending ||
              found[i].bSeal != m_files[i].bSeal || found[i].nSealSize != m_files[i].nSealSize ||
              found[i].nSealModified != m_files[i].nSealModified;
  }
  // Rebuilding the map forgets files that are gone or left out. It has to happen before found is
  // moved from.
  m_known.clear();
  for (const FiledFile& file : found) m_known.emplace(file.strPath, file);
  m_files = std::move(found);
  return changed;
}

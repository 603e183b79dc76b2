#include "output/FiledProtocolList.h"

#include <algorithm>
#include <tuple>

#include "common/TextRules.h"
#include "output/MultiCalcRecord.h"
#include "output/OutputFileNames.h"

namespace {

constexpr int kFirstProtocol = 1;
constexpr int kLastProtocol = 15;
const std::string kSealExtension = ".sha256";

bool EndsWith(const std::string& text, const std::string& end) {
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
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

FiledProtocolList::FiledProtocolList(IFileSystem& files, std::string strDataDir,
                                     std::string strFallbackPath)
    : m_fs(files),
      m_strDataDir(WithSlash(std::move(strDataDir))),
      m_strFallbackPath(std::move(strFallbackPath)) {}

int FiledProtocolList::ProtocolOfFolder(const std::string& name) {
  if (name.size() != 2 || name[1] < '0' || name[1] > '9') return 0;
  const auto number = ReadLeadingInteger(name, kBlanksAndTabs).Clamped(-9, 99);
  return number >= kFirstProtocol && number <= kLastProtocol ? static_cast<int>(number) : 0;
}

bool FiledProtocolList::IsOutputFileName(const std::string& name) {
  return EndsWith(name, kTextExtension) || EndsWith(name, kMultiCalcExtension);
}

bool FiledProtocolList::Scan(FiledFile& file, std::int64_t nSize) {
  FiledFile::Scan scan = file.scan;
  if (nSize < scan.nRead) scan = FiledFile::Scan{};  // cut or replaced: read it again
  if (nSize == scan.nRead) {
    file.scan = scan;
    return true;
  }
  auto in = m_fs.Open(file.strPath, OpenMode::kReadUnlocked);
  if (!in || !in->Seek(scan.nRead)) return false;
  std::string tail;  // the bytes of a record begun in an earlier read
  if (file.bRecords && scan.nRead % MultiCalcRecord::kSize != 0) {
    // Read again from the record's start, so every record is looked at whole.
    const std::int64_t start = scan.nRead - scan.nRead % MultiCalcRecord::kSize;
    if (!in->Seek(start)) return false;
    scan.nRead = start;
  }
  char buffer[16384];
  while (scan.nRead < nSize) {
    // Only up to the size looked at, so that what is counted is what the folder told.
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(sizeof buffer), nSize - scan.nRead));
    const std::int64_t n = in->Read(buffer, want);
    if (n < 0) return false;
    if (n == 0) break;
    if (file.bRecords) {
      tail.append(buffer, static_cast<std::size_t>(n));
      std::size_t pos = 0;
      while (tail.size() - pos >= static_cast<std::size_t>(MultiCalcRecord::kSize)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data() + pos);
        if (!MultiCalcRecord::IsMissing(MultiCalcRecord::Decode(bytes).fValueB)) {
          scan.bDualSeen = true;
        }
        pos += MultiCalcRecord::kSize;
      }
      tail.erase(0, pos);
    } else {
      for (std::int64_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
          ++scan.nLineFeeds;
          if (scan.cLast == '\r') --scan.nBareReturns;  // CR LF is one line end
        } else if (c == '\r') {
          ++scan.nBareReturns;
        } else if (c == '\0') {
          scan.bZeroByte = true;
        }
        scan.cLast = c;
      }
    }
    scan.nRead += n;
  }
  file.scan = scan;
  return true;
}

void FiledProtocolList::Classify(FiledFile& file) const {
  const FiledFile::Scan& s = file.scan;
  if (file.bRecords || s.bZeroByte) {
    // A zero byte is no counter text: records that reached a text name (the fallback file).
    file.bRecords = true;
    file.strFormat = s.bDualSeen ? "MultiCalc dual" : "MultiCalc";
    file.nCount = s.nRead / MultiCalcRecord::kSize;
    file.nPartialBytes = static_cast<std::size_t>(s.nRead % MultiCalcRecord::kSize);
    return;
  }
  const bool moreReturns = s.nBareReturns > 0 && s.nBareReturns >= s.nLineFeeds;
  if (s.cLast == '\r' || (s.cLast != '\n' && moreReturns)) {
    file.strFormat = "Excel";
  } else if (s.nLineFeeds > 0) {
    file.strFormat = "Plain";
  } else {
    file.strFormat = "Text";
  }
  const bool open = s.nRead > 0 && s.cLast != '\n' && s.cLast != '\r';
  file.nCount = s.nLineFeeds + s.nBareReturns + (open ? 1 : 0);
}

void FiledProtocolList::Look(const std::string& path, const std::string& folder,
                             const std::string& name, int nProtocol, const DirectoryEntry& entry,
                             std::vector<FiledFile>& out) {
  FiledFile file;
  const auto known = m_known.find(path);
  if (known != m_known.end()) {
    file = known->second;
    if (file.nSize == entry.nSize && file.nModified == entry.nModified) {
      out.push_back(file);
      return;
    }
    if (entry.nSize == file.nSize) file.scan = FiledFile::Scan{};  // rewritten in place
  } else {
    file.strPath = path;
    file.strFolder = folder;
    file.strName = name;
    file.nProtocol = nProtocol;
    file.bRecords = EndsWith(name, kMultiCalcExtension);
  }
  if (Scan(file, entry.nSize)) {
    file.nSize = entry.nSize;
    file.nModified = entry.nModified;
    Classify(file);
  }
  out.push_back(file);
}

bool FiledProtocolList::Refresh() {
  std::vector<FiledFile> found;
  std::vector<DirectoryEntry> folders;
  if (m_fs.ListDirectory(m_strDataDir, folders)) {
    std::vector<DirectoryEntry> entries;
    for (const DirectoryEntry& folder : folders) {
      const int nProtocol = ProtocolOfFolder(folder.name);
      if (!folder.bDirectory || nProtocol == 0) continue;
      const std::string dir = m_strDataDir + folder.name + "/";
      if (!m_fs.ListDirectory(dir, entries)) continue;
      // The seals beside the files, by the name of the file they seal.
      std::map<std::string, const DirectoryEntry*> seals;
      for (const DirectoryEntry& entry : entries) {
        if (entry.bRegular && EndsWith(entry.name, kSealExtension)) {
          seals.emplace(entry.name.substr(0, entry.name.size() - kSealExtension.size()), &entry);
        }
      }
      for (const DirectoryEntry& entry : entries) {
        if (!entry.bRegular || !IsOutputFileName(entry.name)) continue;
        Look(dir + entry.name, folder.name, entry.name, nProtocol, entry, found);
        const auto seal = seals.find(entry.name);
        NoteSeal(found.back(), seal != seals.end() ? seal->second : nullptr);
      }
    }
  }
  const std::string fallbackDir = DirectoryOf(m_strFallbackPath);
  const std::string fallbackName = m_strFallbackPath.substr(fallbackDir.size());
  std::vector<DirectoryEntry> home;
  if (!m_strFallbackPath.empty() && m_fs.ListDirectory(fallbackDir, home)) {
    for (const DirectoryEntry& entry : home) {
      if (entry.name == fallbackName && entry.bRegular) {
        Look(m_strFallbackPath, std::string(), entry.name, 0, entry, found);
        const auto seal = std::find_if(home.begin(), home.end(), [&](const DirectoryEntry& e) {
          return e.bRegular && e.name == fallbackName + kSealExtension;
        });
        NoteSeal(found.back(), seal != home.end() ? &*seal : nullptr);
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const FiledFile& a, const FiledFile& b) {
    return std::tie(a.nModified, a.strName, a.strPath) >
           std::tie(b.nModified, b.strName, b.strPath);
  });

  bool changed = found.size() != m_files.size();
  for (std::size_t i = 0; !changed && i < found.size(); ++i) {
    changed = found[i].strPath != m_files[i].strPath || found[i].nSize != m_files[i].nSize ||
              found[i].nModified != m_files[i].nModified ||
              found[i].strFormat != m_files[i].strFormat ||
              found[i].bSeal != m_files[i].bSeal || found[i].nSealSize != m_files[i].nSealSize ||
              found[i].nSealModified != m_files[i].nSealModified;
  }
  m_known.clear();
  for (const FiledFile& file : found) m_known.emplace(file.strPath, file);
  m_files = std::move(found);
  return changed;
}

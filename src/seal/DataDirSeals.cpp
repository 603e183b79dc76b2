/*
 * Walks the protocol folders of a data directory, checks the output files against their seals and
 * collects folders that do not list and seals without a file. CheckDataDirectory only gathers
 * these facts; the two verdicts are drawn from them afterwards and are not opposites, as files
 * that merely lack a seal leave both false.
 */
#include "seal/DataDirSeals.h"

#include <algorithm>
#include <set>

#include "output/FiledProtocolList.h"
#include "platform/FileSystem.h"

namespace seal {

bool DataDirCheck::AllSealed() const {
  if (!bReadable || !orphanSeals.empty() || !unreadableFolders.empty()) return false;
  return std::all_of(files.begin(), files.end(), [](const SealedFile& file) {
    // The file being written is excused a missing seal only; any other state still counts against
    // it. A readable directory without output files or orphan seals passes.
    return file.state == SealState::kSealed || (file.bBeingWritten && file.state == SealState::kNoSeal);
  });
}

bool DataDirCheck::AnyMismatch() const {
  if (!bReadable || !orphanSeals.empty() || !unreadableFolders.empty()) return true;
  return std::any_of(files.begin(), files.end(), [](const SealedFile& file) {
    return file.state != SealState::kSealed && file.state != SealState::kNoSeal;
  });
}

std::size_t DataDirCheck::Count(SealState state) const {
  return static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [state](const SealedFile& file) { return file.state == state; }));
}

DataDirCheck CheckDataDirectory(IFileSystem& files, const std::string& dataDir,
                                const std::string& livePath) {
  DataDirCheck check;
  std::string dir = dataDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::vector<DirectoryEntry> folders;
  if (!files.ListDirectory(dir.empty() ? "." : dir, folders)) {
    check.bReadable = false;
    return check;
  }
  std::sort(folders.begin(), folders.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  std::vector<DirectoryEntry> entries;
  for (const DirectoryEntry& folder : folders) {
    if (FiledProtocolList::ProtocolOfFolder(folder.name) == 0) continue;
    if (!folder.bDirectory) continue;
    const std::string folderPath = dir + folder.name + "/";
    // A protocol folder is never entered through a link: the file system refuses it.
    if (!files.ListDirectory(folderPath, entries)) {
      check.unreadableFolders.push_back(folder.name);
      continue;
    }
    // Names are gathered before seals are judged, since a listing may show a seal ahead of its
    // file.
    std::set<std::string> names;
    std::vector<std::string> seals;
    for (const DirectoryEntry& entry : entries) {
      if (IsSealName(entry.name)) {
        seals.push_back(entry.name);
      } else if (!entry.bDirectory && FiledProtocolList::IsOutputFileName(entry.name)) {
        names.insert(entry.name);
      }
    }
    for (const std::string& name : names) {
      SealedFile file;
      file.path = folderPath + name;
      file.name = folder.name + "/" + name;
      file.state = CheckSeal(files, file.path).state;
      // Compared as text, so livePath must be spelled as the path is built here: with dataDir
      // "data", "data/05/05122400.TXT" matches and "./data/05/05122400.TXT" does not.
      file.bBeingWritten = !livePath.empty() && file.path == livePath;
      check.files.push_back(std::move(file));
    }
    std::sort(seals.begin(), seals.end());
    for (const std::string& sealName : seals) {
      // "05122399.TXT.sha256" gives "05122399.TXT", an orphan only when that is an output file
      // name and the folder holds no such file.
      const std::string sealed = sealName.substr(0, sealName.size() - kSealExtension.size());
      if (FiledProtocolList::IsOutputFileName(sealed) && names.count(sealed) == 0) {
        check.orphanSeals.push_back(folder.name + "/" + sealName);
      }
    }
  }
  return check;
}

}  // namespace seal

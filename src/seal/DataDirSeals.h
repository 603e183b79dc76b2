#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "seal/Seal.h"

class IFileSystem;

// Every output file of a data directory's protocol folders (01 to 15, as the filed-protocols
// panel lists them) checked against its seal, and the seals whose file is gone.
namespace seal {

struct SealedFile {
  std::string path;
  std::string name;  // "05/05122400.TXT"
  SealState state = SealState::kNoSeal;
  bool bBeingWritten = false;  // the file a run is filing now: without a seal it is not yet due
};

struct DataDirCheck {
  bool bReadable = true;                     // the data directory could be listed
  std::vector<SealedFile> files;             // by name
  std::vector<std::string> orphanSeals;      // "05/05122399.TXT.sha256": the file is gone
  std::vector<std::string> unreadableFolders;  // "05": a protocol folder that cannot be listed

  // Every file sealed and unchanged (the one being written aside), nothing gone.
  [[nodiscard]] bool AllSealed() const;
  // A file differs from its seal, a seal or file cannot be read or is a link, a file is gone,
  // a folder cannot be listed: more than seals that are missing.
  [[nodiscard]] bool AnyMismatch() const;
  [[nodiscard]] std::size_t Count(SealState state) const;
};

// `dataDir` with or without its final '/'; `livePath` the file a run is filing now ("" none),
// as a path in `dataDir`.
[[nodiscard]] DataDirCheck CheckDataDirectory(IFileSystem& files, const std::string& dataDir,
                                              const std::string& livePath);

}  // namespace seal

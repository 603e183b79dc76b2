#pragma once

#include <memory>
#include <string>

#include "platform/FileSystem.h"

// A file system over another one that fails chosen calls: the N-th open, write, sync or close
// (counted from 1 across all files, 0 = never), every call on paths containing a text, or
// renames and folder creation. Counters tell what was attempted.
class FaultyFileSystem final : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(IFileSystem& target) : FileSystemWrapper(target) {}

  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
  bool MakeDirectory(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncDirectory(const std::string& path) override;

  int failOpenAt = 0;
  int failWriteAt = 0;
  int failSyncAt = 0;
  int failCloseAt = 0;
  std::string failPathsContaining;  // every open of such a path fails
  bool failRename = false;
  bool failMakeDirectory = false;

  int opens = 0;
  int writes = 0;
  int syncs = 0;
  int closes = 0;
  int directorySyncs = 0;
};

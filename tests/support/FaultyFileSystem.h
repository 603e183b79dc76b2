#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// A file system over another one that fails chosen calls: the N-th open, write, sync, close or
// rename (counted from 1 across all files, 0 = never), every call on paths containing a text,
// or renames and folder creation. A failure it injects reports `error`. Outages that pass (a
// full disk, a read-only file system, a lock held elsewhere) are switched on and off with
// failWritesWith and failOpensWith. Counters tell what was attempted.
class FaultyFileSystem final : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(IFileSystem& target) : FileSystemWrapper(target) {}

  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
  // Counts and fails like an open of `beside`.
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside,
                                         std::string& tempPath) override;
  bool Exists(const std::string& path) override { return Answer(target().Exists(path), 0); }
  bool IsDirectory(const std::string& path) override {
    return Answer(target().IsDirectory(path), 0);
  }
  bool Remove(const std::string& path) override { return Answer(target().Remove(path), 0); }
  bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override {
    return Answer(target().ListDirectory(path, entries), 0);
  }
  bool MakeDirectory(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncDirectory(const std::string& path) override;
  int LastError() const override { return m_nError; }

  int failOpenAt = 0;
  int failWriteAt = 0;
  int failSyncAt = 0;
  int failCloseAt = 0;
  int failDirectorySyncAt = 0;
  int failRenameAt = 0;
  std::string failPathsContaining;  // every open of such a path fails
  bool failRename = false;
  bool failMakeDirectory = false;
  // The errno of the failures above: by default permission refused, which does not pass.
  int error = EACCES;
  // While not 0: every write writes the first half of its bytes and then fails with this
  // errno (ENOSPC: the disk is full), and so does every sync.
  int failWritesWith = 0;
  // While not 0: every open for writing, every new folder and every rename fails with this
  // errno (EROFS: a read-only remount; EWOULDBLOCK: another writer holds the lock).
  int failOpensWith = 0;

  int opens = 0;
  int writes = 0;
  int syncs = 0;
  int closes = 0;
  int directorySyncs = 0;
  int renames = 0;

 private:
  bool Answer(bool ok, int injected);
  int m_nError = 0;
};

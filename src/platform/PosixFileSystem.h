#pragma once

#include "platform/FileSystem.h"

// The real file system. Files opened for writing hold an exclusive advisory lock (flock),
// files opened for reading a shared one (kReadUnlocked none), so two writers never interleave
// in one file.
class PosixFileSystem final : public IFileSystem {
 public:
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncDirectory(const std::string& path) override;
  bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  int LastError() const override { return m_nError; }

 private:
  std::unique_ptr<IFile> Failed(int error, int fd = -1);
  bool Result(bool ok);

  int m_nError = 0;
};

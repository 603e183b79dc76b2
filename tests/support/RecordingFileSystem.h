#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// A file system over another one that writes down, in order, each call that opens, changes or
// syncs something, on itself and on the files it opened:
//   "open NAME" ("open failed NAME"), "temporary NAME" (CreateTemporary), "mkdir NAME",
//   "remove NAME", "rename FROM TO", "syncdir NAME", and on a file "write NAME OFFSET SIZE",
//   "writeback NAME" (StartWriteback), "sync NAME", "close NAME".
// A NAME is the path without `root` in front ("." for `root` itself, the whole path when it
// lies elsewhere). A write's OFFSET is where the file stood after its opening, seeks, reads and
// writes; "end" after SeekToEnd.
class RecordingFileSystem final : public FileSystemWrapper {
 public:
  explicit RecordingFileSystem(IFileSystem& target, std::string root = "");

  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside,
                                         std::string& tempPath) override;
  bool MakeDirectory(const std::string& path) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncDirectory(const std::string& path) override;

  std::vector<std::string> calls;

 private:
  [[nodiscard]] std::string Name(const std::string& path) const;
  std::unique_ptr<IFile> Watch(std::unique_ptr<IFile> file, const std::string& path);

  std::string m_root;
};

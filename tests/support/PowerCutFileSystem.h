#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// A file system in memory that knows what a power cut keeps: a file's bytes as its last Sync()
// left them, and a folder's entries (new files, folders, renames, removals) as its last
// SyncDirectory() left them. Everything else is in the page cache only.
//
// A test lets the program run, pulls the plug at the N-th changing call (Cut()), lets the
// program go on against a dead disk (every call fails from there on), then Restore()s what the
// disk held at the cut and starts the program again over it.
class PowerCutFileSystem final : public IFileSystem {
 public:
  PowerCutFileSystem();
  ~PowerCutFileSystem() override;

  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncDirectory(const std::string& path) override;
  bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  int LastError() const override { return m_nError; }

  // An empty disk with only the root folder.
  void Reset();
  // Set up before the run: a folder or a file, on the disk at once.
  void PutDirectory(const std::string& path);
  void PutFile(const std::string& path, const std::string& content);

  // The power goes at the `n`-th changing call (write, sync, create, rename, remove, new folder,
  // folder sync), counted from 1 from now; that call and all after it fail. 0: never.
  void CutAt(int n);
  [[nodiscard]] bool IsCut() const { return m_bCut; }
  // The changing calls since the last CutAt().
  [[nodiscard]] int Changes() const { return m_nChanges; }
  // Power back: the disk as the cut left it, and calls work again.
  void Restore();

  // What the running program sees (files only), by full path.
  [[nodiscard]] std::map<std::string, std::string> Files() const;
  [[nodiscard]] bool ReadLive(const std::string& path, std::string& out) const;

  struct Node;

 private:
  friend class MemoryFile;
  using Table = std::map<std::string, std::shared_ptr<Node>>;
  // Counts a changing call; false when the power is (or just went) off.
  bool Change();
  bool Fail(int error);
  std::unique_ptr<IFile> Refuse(int error);
  // `ok`, noting `error` (EIO once the power is off) when it is false.
  bool Answer(bool ok, int error);
  [[nodiscard]] std::shared_ptr<Node> Find(const std::string& path) const;
  [[nodiscard]] bool ParentIsDirectory(const std::string& path) const;

  Table m_live;     // what the program sees
  Table m_durable;  // the folder entries on the disk
  int m_nChanges = 0;
  int m_nCutAt = 0;
  bool m_bCut = false;
  int m_nError = 0;
};

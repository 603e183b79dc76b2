#include "support/FaultyFileSystem.h"

namespace {

class FaultyFile final : public IFile {
 public:
  FaultyFile(std::unique_ptr<IFile> inner, FaultyFileSystem& owner)
      : m_inner(std::move(inner)), m_owner(owner) {}
  bool Seek(std::int64_t offset) override { return m_inner->Seek(offset); }
  bool SeekToEnd() override { return m_inner->SeekToEnd(); }
  std::int64_t Read(void* buffer, std::size_t size) override { return m_inner->Read(buffer, size); }
  bool Write(const void* data, std::size_t size) override {
    if (++m_owner.writes == m_owner.failWriteAt) return false;
    return m_inner->Write(data, size);
  }
  bool Sync() override {
    if (++m_owner.syncs == m_owner.failSyncAt) return false;
    return m_inner->Sync();
  }
  bool Close() override {
    const bool ok = m_inner->Close();
    if (++m_owner.closes == m_owner.failCloseAt) return false;
    return ok;
  }

 private:
  std::unique_ptr<IFile> m_inner;
  FaultyFileSystem& m_owner;
};

}  // namespace

std::unique_ptr<IFile> FaultyFileSystem::Open(const std::string& path, OpenMode mode) {
  if (++opens == failOpenAt) return nullptr;
  if (!failPathsContaining.empty() && path.find(failPathsContaining) != std::string::npos) {
    return nullptr;
  }
  auto inner = target().Open(path, mode);
  if (!inner) return nullptr;
  return std::make_unique<FaultyFile>(std::move(inner), *this);
}

bool FaultyFileSystem::MakeDirectory(const std::string& path) {
  return !failMakeDirectory && target().MakeDirectory(path);
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  return !failRename && target().Rename(from, to);
}

bool FaultyFileSystem::SyncDirectory(const std::string& path) {
  ++directorySyncs;
  return target().SyncDirectory(path);
}

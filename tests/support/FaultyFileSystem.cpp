/*
 * Passes file calls on to another file system and breaks the ones a test picked. FaultyFileSystem
 * wraps the files it opens in FaultyFile, which uses the settings and counters of its owner, so
 * the numbering runs across files and the file system must outlive them. The overrides here also
 * keep their own error, 0 after success, because the target's LastError knows nothing of an
 * injected failure.
 */
#include "support/FaultyFileSystem.h"

namespace {

// Counts its writes, syncs and closes and fails those chosen; every call sets its own LastError.
class FaultyFile final : public FileWrapper {
 public:
  FaultyFile(std::unique_ptr<IFile> inner, FaultyFileSystem& owner)
      : FileWrapper(std::move(inner)), m_owner(owner) {}
  bool Seek(std::int64_t offset) override { return Pass(target().Seek(offset)); }
  bool SeekToEnd() override { return Pass(target().SeekToEnd()); }
  std::int64_t Read(void* buffer, std::size_t size) override {
    const std::int64_t n = target().Read(buffer, size);
    m_nError = n < 0 ? target().LastError() : 0;
    return n;
  }
  bool Write(const void* data, std::size_t size) override {
    // Counting before the comparison starts at 1, so a setting of 0 never matches. This failure
    // writes nothing, unlike the torn write below.
    if (++m_owner.writes == m_owner.failWriteAt) return Fail(m_owner.error);
    // Of 5 bytes, 2 are passed to the target; of 1 byte, none.
    if (m_owner.failWritesWith != 0) {
      // A torn write: the first half reaches the file, then the disk is full.
      if (size / 2 > 0) (void)target().Write(data, size / 2);
      return Fail(m_owner.failWritesWith);
    }
    return Pass(target().Write(data, size));
  }
  bool Sync() override {
    if (++m_owner.syncs == m_owner.failSyncAt) return Fail(m_owner.error);
    if (m_owner.failWritesWith != 0) return Fail(m_owner.failWritesWith);
    return Pass(target().Sync());
  }
  bool Close() override {
    // The target is closed first, so an injected failure still gives up the real file; its error
    // then replaces the target's.
    const bool ok = Pass(target().Close());
    if (++m_owner.closes == m_owner.failCloseAt) return Fail(m_owner.error);
    return ok;
  }
  std::int64_t Size() override {
    const std::int64_t n = target().Size();
    m_nError = n < 0 ? target().LastError() : 0;
    return n;
  }
  bool Truncate(std::int64_t size) override { return Pass(target().Truncate(size)); }
  int LastError() const override { return m_nError; }

 private:
  bool Fail(int error) {
    m_nError = error;
    return false;
  }
  bool Pass(bool ok) {
    m_nError = ok ? 0 : target().LastError();
    return ok;
  }

  FaultyFileSystem& m_owner;
  int m_nError = 0;
};

}  // namespace

bool FaultyFileSystem::Answer(bool ok, int injected) {
  // An injected error wins over the target's result. Answer(true, 0) clears the error, and
  // Answer(false, 0) takes the target's.
  m_nError = injected != 0 ? injected : (ok ? 0 : target().LastError());
  return injected == 0 && ok;
}

std::unique_ptr<IFile> FaultyFileSystem::Open(const std::string& path, OpenMode mode) {
  // The count goes up first, so attempts refused for their path are numbered too.
  if (++opens == failOpenAt ||
      (!failPathsContaining.empty() && path.find(failPathsContaining) != std::string::npos)) {
    m_nError = error;
    return nullptr;
  }
  // Only the two reading modes still get through such an outage.
  if (failOpensWith != 0 && mode != OpenMode::kReadExisting && mode != OpenMode::kReadUnlocked) {
    m_nError = failOpensWith;
    return nullptr;
  }
  auto inner = target().Open(path, mode);
  if (!inner) {
    m_nError = target().LastError();
    return nullptr;
  }
  m_nError = 0;
  return std::make_unique<FaultyFile>(std::move(inner), *this);
}

std::unique_ptr<IFile> FaultyFileSystem::CreateTemporary(const std::string& beside,
                                                        std::string& tempPath) {
  if (++opens == failOpenAt ||
      (!failPathsContaining.empty() && beside.find(failPathsContaining) != std::string::npos)) {
    m_nError = error;
    return nullptr;
  }
  // There is no mode to check here: a temporary file is treated as an open for writing.
  if (failOpensWith != 0) {
    m_nError = failOpensWith;
    return nullptr;
  }
  auto inner = target().CreateTemporary(beside, tempPath);
  if (!inner) {
    m_nError = target().LastError();
    return nullptr;
  }
  m_nError = 0;
  return std::make_unique<FaultyFile>(std::move(inner), *this);
}

bool FaultyFileSystem::MakeDirectory(const std::string& path) {
  if (failMakeDirectory) return Answer(false, error);
  if (failOpensWith != 0) return Answer(false, failOpensWith);
  return Answer(target().MakeDirectory(path), 0);
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  // Counted even during an outage, so failRenameAt numbers attempts and not successes.
  if (++renames == failRenameAt || failRename) return Answer(false, error);
  if (failOpensWith != 0) return Answer(false, failOpensWith);
  return Answer(target().Rename(from, to), 0);
}

bool FaultyFileSystem::SyncDirectory(const std::string& path) {
  if (++directorySyncs == failDirectorySyncAt) return Answer(false, error);
  return Answer(target().SyncDirectory(path), 0);
}

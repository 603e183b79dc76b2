/*
 * Forwards file system calls to a wrapped target and notes them as text lines in `calls`. Open()
 * and CreateTemporary() hand the new file to Watch(), which wraps it in a RecordingFile that
 * appends to the same list, so steps on folders and on files stand in one order. Those files refer
 * to the list and don't own it, so the file system must outlive them.
 */
#include "support/RecordingFileSystem.h"

#include <cstdint>
#include <utility>

namespace {

// Follows the offset by itself from the seeks, reads and writes that pass through, because Write()
// is given only data and a size.
class RecordingFile final : public FileWrapper {
 public:
  RecordingFile(std::unique_ptr<IFile> target, std::vector<std::string>& calls, std::string name)
      : FileWrapper(std::move(target)), m_calls(calls), m_name(std::move(name)) {}
  bool Seek(std::int64_t offset) override {
    m_pos = offset;
    return FileWrapper::Seek(offset);
  }
  bool SeekToEnd() override {
    m_pos = kAtEnd;
    return FileWrapper::SeekToEnd();
  }
  std::int64_t Read(void* buffer, std::size_t size) override {
    const std::int64_t n = FileWrapper::Read(buffer, size);
    // Only bytes really read move the offset; a result of 0 or less leaves it alone.
    if (n > 0 && m_pos != kAtEnd) m_pos += n;
    return n;
  }
  bool Write(const void* data, std::size_t size) override {
    // Noted before the call is forwarded, so a write that fails is listed too. After Seek(10) and
    // a read of 4 bytes, writing 6 notes "14 6" and the next write starts at 20.
    m_calls.push_back("write " + m_name + " " +
                      (m_pos == kAtEnd ? std::string("end") : std::to_string(m_pos)) + " " +
                      std::to_string(size));
    if (m_pos != kAtEnd) m_pos += static_cast<std::int64_t>(size);
    return FileWrapper::Write(data, size);
  }
  bool Sync() override {
    m_calls.push_back("sync " + m_name);
    return FileWrapper::Sync();
  }
  void StartWriteback() override {
    m_calls.push_back("writeback " + m_name);
    FileWrapper::StartWriteback();
  }
  bool Close() override {
    m_calls.push_back("close " + m_name);
    return FileWrapper::Close();
  }

 private:
  // No valid offset is negative, so -1 can't be mistaken for one. It stays through reads and
  // writes until the next Seek().
  static constexpr std::int64_t kAtEnd = -1;
  std::vector<std::string>& m_calls;
  std::string m_name;
  std::int64_t m_pos = 0;
};

}  // namespace

RecordingFileSystem::RecordingFileSystem(IFileSystem& target, std::string root)
    : FileSystemWrapper(target), m_root(std::move(root)) {}

std::string RecordingFileSystem::Name(const std::string& path) const {
  // A plain prefix test: with the root "/t/x/", "/t/x/a/b" becomes "a/b". A root given without its
  // final '/' would leave "/a/b".
  if (m_root.empty() || path.compare(0, m_root.size(), m_root) != 0) return path;
  return path.size() == m_root.size() ? std::string(".") : path.substr(m_root.size());
}

std::unique_ptr<IFile> RecordingFileSystem::Watch(std::unique_ptr<IFile> file,
                                                  const std::string& path) {
  // A failed open stays null, so the caller still sees the failure.
  if (!file) return nullptr;
  return std::make_unique<RecordingFile>(std::move(file), calls, Name(path));
}

std::unique_ptr<IFile> RecordingFileSystem::Open(const std::string& path, OpenMode mode) {
  auto file = FileSystemWrapper::Open(path, mode);
  calls.push_back((file ? "open " : "open failed ") + Name(path));
  return Watch(std::move(file), path);
}

std::unique_ptr<IFile> RecordingFileSystem::CreateTemporary(const std::string& beside,
                                                            std::string& tempPath) {
  // The name is known only after the call has filled `tempPath`, so this one is noted afterwards,
  // and only on success.
  auto file = FileSystemWrapper::CreateTemporary(beside, tempPath);
  if (file) calls.push_back("temporary " + Name(tempPath));
  return Watch(std::move(file), tempPath);
}

bool RecordingFileSystem::MakeDirectory(const std::string& path) {
  calls.push_back("mkdir " + Name(path));
  return FileSystemWrapper::MakeDirectory(path);
}

bool RecordingFileSystem::Remove(const std::string& path) {
  calls.push_back("remove " + Name(path));
  return FileSystemWrapper::Remove(path);
}

bool RecordingFileSystem::Rename(const std::string& from, const std::string& to) {
  calls.push_back("rename " + Name(from) + " " + Name(to));
  return FileSystemWrapper::Rename(from, to);
}

bool RecordingFileSystem::SyncDirectory(const std::string& path) {
  calls.push_back("syncdir " + Name(path));
  return FileSystemWrapper::SyncDirectory(path);
}

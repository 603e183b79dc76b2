#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/FileSystem.h"

// A file system over another one (which it may own) that counts the bytes its files' reads
// bring, so that a test can bound what a look at files costs without timing it.
class CountingFileSystem final : public FileSystemWrapper {
 public:
  explicit CountingFileSystem(IFileSystem& target) : FileSystemWrapper(target) {}
  explicit CountingFileSystem(std::unique_ptr<IFileSystem> owned)
      : FileSystemWrapper(*owned), m_owned(std::move(owned)) {}

  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    auto file = target().Open(path, mode);
    if (!file) return file;
    return std::make_unique<Counted>(std::move(file), m_nRead);
  }
  // Bytes read since the last call.
  std::int64_t TakeRead() { return m_nRead.exchange(0); }

 private:
  class Counted final : public FileWrapper {
   public:
    Counted(std::unique_ptr<IFile> file, std::atomic<std::int64_t>& read)
        : FileWrapper(std::move(file)), m_read(read) {}
    std::int64_t Read(void* buffer, std::size_t size) override {
      const std::int64_t n = FileWrapper::Read(buffer, size);
      if (n > 0) m_read += n;
      return n;
    }

   private:
    std::atomic<std::int64_t>& m_read;
  };

  std::unique_ptr<IFileSystem> m_owned;
  std::atomic<std::int64_t> m_nRead{0};
};

#include "platform/FileSystem.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

bool IsPassingError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EINTR:
    case EBUSY:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOLCK:
      return true;
    default:
      return false;
  }
}

bool ReadWholeFile(IFileSystem& files, const std::string& path, std::string& out,
                   OpenMode mode) {
  out.clear();
  auto file = files.Open(path, mode);
  if (!file) return false;
  char buffer[16384];
  for (;;) {
    const std::int64_t n = file->Read(buffer, sizeof buffer);
    if (n < 0) {
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (!file->Close()) {
    out.clear();
    return false;
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

bool SyncFolderOf(IFileSystem& files, const std::string& path) {
  const std::string dir = DirectoryOf(path);
  return files.SyncDirectory(dir.empty() ? "." : dir);
}

bool MakeDirectories(IFileSystem& files, const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return true;
  if (files.IsDirectory(path)) return true;
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && !MakeDirectories(files, path.substr(0, slash + 1))) {
    return false;
  }
  // Another process may have made it meanwhile; what counts is that it is there.
  return files.MakeDirectory(path) || files.IsDirectory(path);
}

bool WriteFileAtomically(IFileSystem& files, const std::string& path,
                         const std::string& content) {
  static std::atomic<unsigned> counter{0};
  const std::string temp = path + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1));
  auto file = files.Open(temp, OpenMode::kCreateTruncate);
  if (!file) return false;
  const bool written = file->Write(content.data(), content.size()) && file->Sync();
  const bool closed = file->Close();
  file.reset();
  if (!written || !closed || !files.Rename(temp, path)) {
    (void)files.Remove(temp);
    return false;
  }
  // The rename is done; a failing folder sync only weakens durability, the file is right.
  (void)SyncFolderOf(files, path);
  return true;
}

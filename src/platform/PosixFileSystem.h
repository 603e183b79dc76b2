#pragma once

#include <functional>
#include <string>

#include "platform/FileSystem.h"

// The real file system. Files opened for writing hold an exclusive advisory lock, files
// opened for reading a shared one (kReadUnlocked none), so two writers never interleave in one
// file. Below the data directory (the output files, the event log) the lock is one that others
// cannot take: a byte range, at the file's inode number, of the lock file kWriterLockFileName
// in the data directory's folder, a file of the program's own user with mode 0600, locked with
// open-file-description locks (F_OFD_SETLK) on a descriptor of its own per opened file, so that
// a lock is the opened file's as an flock is. Anybody who may read an output file may take an
// flock on it: that holds nothing up. A lock file that cannot be opened (another user's, or no
// regular file) fails an open for writing with its error; a reader then takes an flock on the
// file itself, as before (a data folder it may not write). Other files (outside the data
// directory) hold an flock.
//
// Nothing is created, written or appended to through a planted symbolic link: a file opened
// for writing is never reached through a link in its last component (O_NOFOLLOW; the call
// fails with ELOOP), and a protocol folder of the data directory (its two-character folders,
// and the raw archive's RAW/) is never entered through one either: a file in it is opened
// relative to the folder, which is
// opened from the data directory without following a link (ELOOP again). The data directory
// itself may be a link (an administrator's choice, such as a network mount), and so may the
// folders above it and any other folder (with the home folder as the data directory, ~/.config
// often is one). A file opened for reading may be a link: the profile may be one. A data
// directory that is not absolute (a relative "[Data] Dir", such as "lab") could not be held to:
// every file and folder below it is refused (EINVAL), so its protocols fail as output errors.
//
// Where the file system offers no locks at all (flock fails with ENOLCK, EOPNOTSUPP or ENOSYS,
// as on some network file systems), files are used without them: the locks only keep other
// programs out. That is said once, through the notice. A file that an open created and then
// could not hand out is removed again, so that a failing open never leaves an empty file that
// takes a name.
class PosixFileSystem final : public IFileSystem {
 public:
  // The name of the writers' lock file, in the data directory's folder.
  static constexpr const char* kWriterLockFileName = ".quorvix.lock";
  // The lock call with flock's operations, replaceable so that a test can stand for a file
  // system without locks (by default the range lock of the writers' lock file, or flock);
  // one line of text for the user, standard error when none is given.
  using LockCall = int (*)(int fd, int operation);
  using NoticeCall = std::function<void(const std::string& text)>;

  PosixFileSystem();
  explicit PosixFileSystem(LockCall lock, NoticeCall notice = {});
  // Where the one-line notices go from now on (a front end that writes standard error its
  // own way).
  void SetNotice(NoticeCall notice);

  void SetDataDirectory(const std::string& dataDir) override;

  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncDirectory(const std::string& path) override;
  bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  int LastError() const override { return m_nError; }
  std::string ResolveLinks(const std::string& path) override;
  // Created with O_EXCL and O_NOFOLLOW, and given the mode (and, where the system lets it, the
  // owner) of the file at `beside`.
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside,
                                         std::string& tempPath) override;

 private:
  std::unique_ptr<IFile> Failed(int error, int fd = -1);
  bool Result(bool ok);
  struct Place;
  // The folder handle and name `path` is reached by; false (errno set) when a folder on the
  // way cannot be opened, ELOOP when it is a link below the data directory.
  bool Reach(const std::string& path, Place& place);
  // A folder opened for reading (and syncing), or -1.
  int OpenFolder(const std::string& path);
  // The checks and the lock of a freshly opened file, whose entry in its folder is `place`;
  // the file when it can be handed out. A file the open created is removed again otherwise.
  std::unique_ptr<IFile> Finish(int fd, const Place& place, const std::string& path, OpenMode mode,
                                bool created);
  // Takes the lock of a freshly opened file; true when it is held or the file system has none.
  // `lockFd`: the lock file's descriptor that holds it (-1: the lock is on `fd`, or none).
  bool Lock(int fd, bool writer, const std::string& path, int& lockFd);
  // The file system has no locks: said once; true.
  bool NoLocks(const std::string& path, int error);
  // The writers' lock file of `path` ("" outside an absolute data directory).
  [[nodiscard]] std::string LockFileFor(const std::string& path) const;
  // A new descriptor (a description of its own) of the lock file, made when missing; -1 with
  // errno.
  [[nodiscard]] static int OpenLockFile(const std::string& lockPath);

  std::string m_dataDir;
  LockCall m_lock;
  NoticeCall m_notice;
  bool m_bToldNoLocks = false;
  int m_nError = 0;
};

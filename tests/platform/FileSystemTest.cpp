#include "platform/FileSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFiles.h"

namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  std::vector<std::string> Names() const { return NamesIn(dir.Path()); }

  TempDir dir;
  PosixFileSystem fs;
};

TEST_F(FileSystemTest, AtomicWriteReplacesTheFileAndSyncsTheFolderAfterTheRename) {
  WriteFileBytes(dir / "f", "old");
  FaultyFileSystem counting(fs);
  ASSERT_TRUE(WriteFileAtomically(counting, dir / "f", "new content"));
  EXPECT_EQ("new content", ReadFileBytes(dir / "f"));
  EXPECT_EQ(std::vector<std::string>{"f"}, Names());
  EXPECT_EQ(1, counting.syncs);
  EXPECT_EQ(1, counting.directorySyncs);
}

TEST_F(FileSystemTest, AnUnsyncedReplacementReplacesTheFileWithoutASync) {
  WriteFileBytes(dir / "f", "old");
  FaultyFileSystem counting(fs);
  ASSERT_TRUE(WriteFileAtomically(counting, dir / "f", "new content", LinkAtPath::kReplaceLink,
                                  nullptr, Replacement::kUnsynced));
  EXPECT_EQ("new content", ReadFileBytes(dir / "f"));
  EXPECT_EQ(std::vector<std::string>{"f"}, Names());
  EXPECT_EQ(0, counting.syncs);
  EXPECT_EQ(0, counting.directorySyncs);
}

struct FaultCase {
  const char* what;
  void (*arm)(FaultyFileSystem&);
};
std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.what; }

class AtomicWriteFaultTest : public FileSystemTest,
                             public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AtomicWriteFaultTest, FailureKeepsTheOldFileAndRemovesTheTemporary) {
  WriteFileBytes(dir / "f", "old");
  FaultyFileSystem faulty(fs);
  GetParam().arm(faulty);
  EXPECT_FALSE(WriteFileAtomically(faulty, dir / "f", "new"));
  EXPECT_EQ("old", ReadFileBytes(dir / "f"));
  EXPECT_EQ(std::vector<std::string>{"f"}, Names());
}

TEST_P(AtomicWriteFaultTest, FailureGivesTheErrnoOfTheStepThatFailed) {
  WriteFileBytes(dir / "f", "old");
  FaultyFileSystem faulty(fs);
  GetParam().arm(faulty);
  faulty.error = EIO;
  int error = 0;
  EXPECT_FALSE(WriteFileAtomically(faulty, dir / "f", "new", LinkAtPath::kReplaceLink, &error));
  EXPECT_EQ(EIO, error);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicWriteFaultTest,
    ::testing::Values(FaultCase{"create", [](FaultyFileSystem& f) { f.failOpenAt = 1; }},
                      FaultCase{"write", [](FaultyFileSystem& f) { f.failWriteAt = 1; }},
                      FaultCase{"sync", [](FaultyFileSystem& f) { f.failSyncAt = 1; }},
                      FaultCase{"close", [](FaultyFileSystem& f) { f.failCloseAt = 1; }},
                      FaultCase{"rename", [](FaultyFileSystem& f) { f.failRename = true; }}),
    [](const auto& tc) { return "step" + std::to_string(tc.index); });

TEST_F(FileSystemTest, MakeDirectoriesMakesEveryMissingLevel) {
  EXPECT_TRUE(MakeDirectories(fs, dir / "a/b/c/"));
  EXPECT_TRUE(fs.IsDirectory(dir / "a/b/c"));
  EXPECT_TRUE(MakeDirectories(fs, dir / "a/b/c"));  // already there
  EXPECT_TRUE(MakeDirectories(fs, ""));
  WriteFileBytes(dir / "file", "x");
  EXPECT_FALSE(MakeDirectories(fs, dir / "file/sub/"));
  FaultyFileSystem faulty(fs);
  faulty.failMakeDirectory = true;
  EXPECT_FALSE(MakeDirectories(faulty, dir / "x/y/"));
  EXPECT_FALSE(FileExists(dir / "x"));
}

// A folder that is refused keeps the reason of the refusal, for the message that tells it, at
// whichever level it was refused.
TEST_F(FileSystemTest, MakeDirectoriesThatAreRefusedTellWhy) {
  FaultyFileSystem faulty(fs);
  faulty.failMakeDirectory = true;
  faulty.error = EACCES;
  EXPECT_FALSE(MakeDirectories(faulty, dir / "x/y/"));
  EXPECT_EQ(faulty.LastError(), EACCES);
  ASSERT_TRUE(fs.MakeDirectory(dir / "x"));
  faulty.error = ENOSPC;
  EXPECT_FALSE(MakeDirectories(faulty, dir / "x/y"));
  EXPECT_EQ(faulty.LastError(), ENOSPC);
  WriteFileBytes(dir / "file", "x");
  EXPECT_FALSE(MakeDirectories(fs, dir / "file/"));
  EXPECT_EQ(fs.LastError(), ENOTDIR) << std::strerror(fs.LastError());
}

TEST_F(FileSystemTest, DirectoryOfKeepsTheFinalSlash) {
  EXPECT_EQ("/a/b/", DirectoryOf("/a/b/c.txt"));
  EXPECT_EQ("/", DirectoryOf("/c.txt"));
  EXPECT_EQ("", DirectoryOf("c.txt"));
  EXPECT_EQ("/a/", DirectoryOf("/a/"));
}

TEST_F(FileSystemTest, OpenModesAndTheWriterLock) {
  EXPECT_EQ(nullptr, fs.Open(dir / "missing", OpenMode::kReadWriteExisting));
  EXPECT_EQ(nullptr, fs.Open(dir / "missing", OpenMode::kReadExisting));
  EXPECT_FALSE(FileExists(dir / "missing"));

  WriteFileBytes(dir / "f", "content");
  {
    auto writer = fs.Open(dir / "f", OpenMode::kReadWriteExisting);
    ASSERT_NE(nullptr, writer);
    // A second writer, even in this process, is kept out while the first holds the file, and
    // a truncating open does not cut it behind the holder's back.
    EXPECT_EQ(nullptr, fs.Open(dir / "f", OpenMode::kReadWriteExisting));
    EXPECT_EQ(nullptr, fs.Open(dir / "f", OpenMode::kCreateTruncate));
    EXPECT_EQ("content", ReadFileBytes(dir / "f"));
  }
  auto truncating = fs.Open(dir / "f", OpenMode::kCreateTruncate);
  ASSERT_NE(nullptr, truncating);
  EXPECT_EQ("", ReadFileBytes(dir / "f"));
}

TEST_F(FileSystemTest, OnlyRegularFilesOpen) {
  ASSERT_TRUE(fs.MakeDirectory(dir / "sub"));
  EXPECT_EQ(nullptr, fs.Open(dir / "sub", OpenMode::kReadExisting));
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
  // Opening a FIFO with no writer would wait for ever; it is refused at once.
  EXPECT_EQ(nullptr, fs.Open(dir / "fifo", OpenMode::kReadExisting));
  std::string out = "stale";
  EXPECT_FALSE(ReadWholeFile(fs, dir / "sub", out));
  EXPECT_EQ("", out);
}

// A viewer reads a file beside its writer: neither keeps the other out.
TEST_F(FileSystemTest, AnUnlockedReaderNeverKeepsTheWriterOut) {
  WriteFileBytes(dir / "f", "content");
  {
    auto reader = fs.Open(dir / "f", OpenMode::kReadUnlocked);
    ASSERT_NE(nullptr, reader);
    auto writer = fs.Open(dir / "f", OpenMode::kWriteExisting);
    ASSERT_NE(nullptr, writer);
    std::string out;
    EXPECT_TRUE(ReadWholeFile(fs, dir / "f", out, OpenMode::kReadUnlocked));
    EXPECT_EQ("content", out);
    // A locking reader, by contrast, is kept out while the writer holds the file.
    EXPECT_EQ(nullptr, fs.Open(dir / "f", OpenMode::kReadExisting));
  }
  EXPECT_EQ(nullptr, fs.Open(dir / "missing", OpenMode::kReadUnlocked));
}

TEST_F(FileSystemTest, ListDirectoryTellsFoldersFilesAndSizes) {
  ASSERT_TRUE(fs.MakeDirectory(dir / "05"));
  WriteFileBytes(dir / "05/05052100.TXT", "12345");
  WriteFileBytes(dir / "RECOVER.TXT", "");
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(fs.ListDirectory(dir.Path(), entries));
  ASSERT_EQ(entries.size(), 2u);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  EXPECT_EQ(entries[0].name, "05");
  EXPECT_TRUE(entries[0].bDirectory);
  EXPECT_FALSE(entries[0].bRegular);
  EXPECT_EQ(entries[1].name, "RECOVER.TXT");
  EXPECT_TRUE(entries[1].bRegular);
  EXPECT_GT(entries[1].nModified, 0);
  ASSERT_TRUE(fs.ListDirectory(dir / "05", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].nSize, 5);
  EXPECT_FALSE(fs.ListDirectory(dir / "missing", entries));
  EXPECT_TRUE(entries.empty());
}

TEST_F(FileSystemTest, SeekToANegativeOffsetFails) {
  WriteFileBytes(dir / "f", "abc");
  auto file = fs.Open(dir / "f", OpenMode::kReadExisting);
  ASSERT_NE(nullptr, file);
  EXPECT_FALSE(file->Seek(-1));
  EXPECT_EQ(EINVAL, file->LastError());
  EXPECT_FALSE(file->Seek(-2));
  ASSERT_TRUE(file->Seek(1));
  char c = 0;
  EXPECT_EQ(1, file->Read(&c, 1));
  EXPECT_EQ('b', c);
}

// A relative data directory hangs on the current folder, where no link below it could be held
// off: nothing below it is made or written, whether or not its text ends in '/'.
TEST_F(FileSystemTest, NothingBelowARelativeDataDirectoryIsUsed) {
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.Path());
  for (const char* dataDir : {"lab", "lab/", "./lab/"}) {
    SCOPED_TRACE(dataDir);
    PosixFileSystem relative;
    relative.SetDataDirectory(dataDir);
    const std::string base = dataDir;
    EXPECT_FALSE(relative.MakeDirectory(base + "05"));
    EXPECT_EQ(relative.LastError(), EINVAL);
    EXPECT_EQ(relative.Open(base + "05/05052100.TXT", OpenMode::kCreateNew), nullptr);
    EXPECT_EQ(relative.LastError(), EINVAL);
    EXPECT_EQ(relative.Open(base + "QUORVIX.LOG", OpenMode::kCreateOrOpen), nullptr);
    EXPECT_EQ(relative.LastError(), EINVAL);
    // Files elsewhere are used as ever.
    EXPECT_NE(relative.Open(dir / "RECOVER.TXT", OpenMode::kCreateOrOpen), nullptr);
  }
  std::filesystem::current_path(here);
  EXPECT_EQ(Names(), std::vector<std::string>{"RECOVER.TXT"});
}

// ---- The writers' lock below the data directory ----

// `body` in a process of its own (another program); its exit status.
int InAnotherProcess(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A process that holds an flock on `path` until it is destroyed, as anybody who may read the
// file can.
class ForeignFlock {
 public:
  explicit ForeignFlock(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~ForeignFlock() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  ForeignFlock(const ForeignFlock&) = delete;
  ForeignFlock& operator=(const ForeignFlock&) = delete;

 private:
  pid_t m_pid = 0;
};

class WriterLockTest : public FileSystemTest {
 protected:
  void SetUp() override {
    fs.SetDataDirectory(dir.Path());
    ASSERT_TRUE(fs.MakeDirectory(dir / "05"));
    WriteFileBytes(dir / "05/05052100.TXT", "05,1\r\n");
    WriteFileBytes(dir / "QUORVIX.LOG", "");
  }
  [[nodiscard]] std::string LockFile() const { return dir / PosixFileSystem::kWriterLockFileName; }
};

// An flock on an output file or on the log, which anybody who may read it can take, holds
// nothing up.
TEST_F(WriterLockTest, AForeignFlockOnAnOutputFileOrTheLogHoldsNothing) {
  for (const char* name : {"05/05052100.TXT", "QUORVIX.LOG"}) {
    SCOPED_TRACE(name);
    const ForeignFlock foreign(dir / name);
    for (const OpenMode mode : {OpenMode::kWriteExisting, OpenMode::kCreateOrOpen, OpenMode::kReadWriteExisting}) {
      auto file = fs.Open(dir / name, mode);
      ASSERT_NE(file, nullptr) << static_cast<int>(mode) << ": " << std::strerror(fs.LastError());
      EXPECT_TRUE(file->SeekToEnd());
      EXPECT_TRUE(file->Write("05,2\r\n", 6));
      EXPECT_TRUE(file->Close());
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(LockFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "only this program's user may open the lock file";
}

// Two programs on one data folder never write one file at once: the second finds it locked
// (a passing error, so its lines wait) until the first has closed it; another file is free.
TEST_F(WriterLockTest, ASecondProgramOnTheDataFolderWaitsForTheFile) {
  const std::string path = dir / "05/05052100.TXT";
  const std::string other = dir / "05/05052101.TXT";
  WriteFileBytes(other, "");
  const auto secondProgram = [&](const std::string& target, OpenMode mode) {
    return InAnotherProcess([&] {
      PosixFileSystem second;
      second.SetDataDirectory(dir.Path());
      const auto file = second.Open(target, mode);
      return file != nullptr ? 0 : second.LastError() == EWOULDBLOCK ? 1 : 2;
    });
  };
  {
    auto writer = fs.Open(path, OpenMode::kWriteExisting);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(secondProgram(path, OpenMode::kWriteExisting), 1);
    EXPECT_EQ(secondProgram(path, OpenMode::kReadExisting), 1) << "a locking reader waits as well";
    EXPECT_EQ(secondProgram(path, OpenMode::kReadUnlocked), 0);
    EXPECT_EQ(secondProgram(other, OpenMode::kWriteExisting), 0);
    // In this process too, as before.
    EXPECT_EQ(fs.Open(path, OpenMode::kWriteExisting), nullptr);
    EXPECT_EQ(fs.LastError(), EWOULDBLOCK);
  }
  EXPECT_EQ(secondProgram(path, OpenMode::kWriteExisting), 0);
}

// A lock file that is not this program's own (another user's, or something else in its place)
// is not used: an open for writing fails with its reason, and nothing is written unlocked.
TEST_F(WriterLockTest, ALockFileThatIsNotOursIsNotUsed) {
  ASSERT_EQ(::mkfifo(LockFile().c_str(), 0600), 0);
  EXPECT_EQ(fs.Open(dir / "05/05052100.TXT", OpenMode::kWriteExisting), nullptr);
  EXPECT_EQ(fs.LastError(), EINVAL);
  // A reader (the log viewer) still reads, keeping writers of the file itself out.
  EXPECT_NE(fs.Open(dir / "QUORVIX.LOG", OpenMode::kReadExisting), nullptr);
  ASSERT_EQ(::unlink(LockFile().c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), LockFile().c_str()), 0);
  EXPECT_EQ(fs.Open(dir / "05/05052100.TXT", OpenMode::kWriteExisting), nullptr);
  EXPECT_EQ(fs.LastError(), ELOOP);
  EXPECT_FALSE(FileExists(dir / "elsewhere"));
  ASSERT_EQ(::unlink(LockFile().c_str()), 0);
  if (::getuid() == 0) {
    WriteFileBytes(LockFile(), "");
    ASSERT_EQ(::chown(LockFile().c_str(), 65534, 65534), 0);
    EXPECT_EQ(fs.Open(dir / "05/05052100.TXT", OpenMode::kWriteExisting), nullptr);
    EXPECT_EQ(fs.LastError(), EACCES);
  }
  EXPECT_EQ(ReadFileBytes(dir / "05/05052100.TXT"), "05,1\r\n");
}

// Files outside the data directory are locked as before (flock on the file).
TEST_F(WriterLockTest, OutsideTheDataDirectoryNoLockFileIsMade) {
  TempDir outside;
  WriteFileBytes(outside / "RECOVER.TXT", "");
  {
    auto file = fs.Open(outside / "RECOVER.TXT", OpenMode::kWriteExisting);
    ASSERT_NE(file, nullptr);
    const int fd = ::open((outside / "RECOVER.TXT").c_str(), O_RDONLY);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
  EXPECT_EQ(NamesIn(outside.Path()), std::vector<std::string>{"RECOVER.TXT"});
}

// ---- File systems without locks, and files that cannot be used after their creation ----

int g_lockError = 0;
int FailingLock(int /*fd*/, int /*operation*/) {
  errno = g_lockError;
  return -1;
}

class LockFaultTest : public FileSystemTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { g_lockError = GetParam(); }
  std::vector<std::string> notices;
  PosixFileSystem unlocked{FailingLock, [this](const std::string& t) { notices.push_back(t); }};
};

class NoLocksTest : public LockFaultTest {};

TEST_P(NoLocksTest, FilesAreUsedWithoutLocksAndThatIsSaidOnce) {
  WriteFileBytes(dir / "old", "kept");
  for (const OpenMode mode : {OpenMode::kCreateNew, OpenMode::kCreateOrOpen,
                              OpenMode::kCreateTruncate, OpenMode::kWriteExisting,
                              OpenMode::kReadWriteExisting, OpenMode::kReadExisting}) {
    const bool creates = mode == OpenMode::kCreateNew || mode == OpenMode::kCreateTruncate;
    const std::string name = creates ? "new" + std::to_string(static_cast<int>(mode)) : "old";
    auto file = unlocked.Open(dir / name, mode);
    ASSERT_NE(nullptr, file) << static_cast<int>(mode);
    if (mode != OpenMode::kReadExisting) {
      ASSERT_TRUE(file->SeekToEnd());
      ASSERT_TRUE(file->Write("+", 1));
    }
    EXPECT_TRUE(file->Close());
  }
  EXPECT_EQ("kept+++", ReadFileBytes(dir / "old"));
  EXPECT_EQ("+", ReadFileBytes(dir / ("new" + std::to_string(static_cast<int>(
                                                 OpenMode::kCreateNew)))));
  ASSERT_EQ(1u, notices.size());
  EXPECT_NE(std::string::npos, notices[0].find(dir.Path())) << notices[0];
  EXPECT_NE(std::string::npos, notices[0].find(std::strerror(GetParam()))) << notices[0];
}

INSTANTIATE_TEST_SUITE_P(Errors, NoLocksTest, ::testing::Values(ENOLCK, EOPNOTSUPP, ENOSYS),
                         [](const auto& tc) { return std::string(strerrorname_np(tc.param)); });

class LockRefusedTest : public LockFaultTest {};

TEST_P(LockRefusedTest, AFileCreatedByTheOpenIsRemovedAgainAnExistingOneStays) {
  WriteFileBytes(dir / "old", "kept");
  for (const OpenMode mode :
       {OpenMode::kCreateNew, OpenMode::kCreateOrOpen, OpenMode::kCreateTruncate}) {
    EXPECT_EQ(nullptr, unlocked.Open(dir / "new", mode)) << static_cast<int>(mode);
    EXPECT_EQ(GetParam(), unlocked.LastError());
    EXPECT_EQ(nullptr, unlocked.Open(dir / "old", mode)) << static_cast<int>(mode);
  }
  EXPECT_EQ(std::vector<std::string>{"old"}, Names());
  EXPECT_EQ("kept", ReadFileBytes(dir / "old"));
  EXPECT_TRUE(notices.empty());
}

INSTANTIATE_TEST_SUITE_P(Errors, LockRefusedTest, ::testing::Values(EWOULDBLOCK, EINVAL, EIO),
                         [](const auto& tc) { return std::string(strerrorname_np(tc.param)); });

// ---- Planted symbolic links ----

// A data directory, a folder outside it with a file that must never be written through a
// link, and the file system told where the data directory is.
class PlantedLinkTest : public FileSystemTest {
 protected:
  PlantedLinkTest() {
    (void)fs.MakeDirectory(dir / "data");
    (void)fs.MakeDirectory(dir / "other");
    WriteFileBytes(Victim(), "victim");
    fs.SetDataDirectory(dataDir);
  }
  [[nodiscard]] std::string Data(const std::string& name) const { return dataDir + name; }
  [[nodiscard]] std::string Victim() const { return dir / "other/victim"; }
  static void Link(const std::string& target, const std::string& at) {
    ASSERT_EQ(0, ::symlink(target.c_str(), at.c_str())) << at;
  }

  std::string dataDir = dir / "data/";
};

constexpr OpenMode kWritingModes[] = {OpenMode::kWriteExisting, OpenMode::kReadWriteExisting,
                                      OpenMode::kCreateOrOpen, OpenMode::kCreateTruncate,
                                      OpenMode::kCreateNew};

TEST_F(PlantedLinkTest, AFileThatIsALinkIsNeverOpenedForWriting) {
  // A file of a protocol folder, an entry of the data directory (the event log), and a file
  // outside it (the fallback file in the home folder).
  ASSERT_TRUE(fs.MakeDirectory(Data("05")));
  for (const std::string& at :
       {Data("05/05122401.TXT"), Data("QUORVIX.LOG"), dir / "RECOVER.TXT"}) {
    Link(Victim(), at);
    for (const OpenMode mode : kWritingModes) {
      EXPECT_EQ(nullptr, fs.Open(at, mode)) << at << " " << static_cast<int>(mode);
      // An exclusive creation meets a name that is taken.
      EXPECT_EQ(mode == OpenMode::kCreateNew ? EEXIST : ELOOP, fs.LastError()) << at;
    }
    EXPECT_TRUE(fs.Exists(at));  // the link itself, which is left alone
  }
  EXPECT_EQ("victim", ReadFileBytes(Victim()));
  EXPECT_EQ((std::vector<std::string>{"victim"}), NamesIn(dir / "other"));
}

TEST_F(PlantedLinkTest, AFileReadMayBeALink) {
  Link(Victim(), dir / "QUORVIX.INI");
  std::string out;
  EXPECT_TRUE(ReadWholeFile(fs, dir / "QUORVIX.INI", out));
  EXPECT_EQ("victim", out);
}

TEST_F(PlantedLinkTest, AProtocolFolderThatIsALinkIsNeverEntered) {
  WriteFileBytes(dir / "other/05122400.TXT", "theirs");
  Link(dir / "other", Data("05"));
  const std::string inside = Data("05/05122400.TXT");
  for (const OpenMode mode : kWritingModes) {
    EXPECT_EQ(nullptr, fs.Open(inside, mode)) << static_cast<int>(mode);
    EXPECT_EQ(ELOOP, fs.LastError());
  }
  EXPECT_EQ(nullptr, fs.Open(inside, OpenMode::kReadExisting));
  EXPECT_FALSE(fs.Exists(inside));
  EXPECT_EQ(ELOOP, fs.LastError());
  EXPECT_FALSE(fs.Remove(inside));
  EXPECT_FALSE(fs.Rename(inside, Data("moved")));
  EXPECT_FALSE(fs.Rename(Data("QUORVIX.LOG"), Data("05/QUORVIX.LOG")));
  EXPECT_FALSE(fs.MakeDirectory(Data("05/sub")));
  EXPECT_FALSE(fs.SyncDirectory(Data("05/")));
  EXPECT_EQ(ELOOP, fs.LastError());
  std::vector<DirectoryEntry> entries;
  EXPECT_FALSE(fs.ListDirectory(Data("05/"), entries));
  EXPECT_EQ("theirs", ReadFileBytes(dir / "other/05122400.TXT"));
  EXPECT_EQ((std::vector<std::string>{"05122400.TXT", "victim"}), NamesIn(dir / "other"));
}

TEST_F(PlantedLinkTest, TheDataDirectoryItselfMayBeALink) {
  Link(dir / "data", dir / "mount");
  dataDir = dir / "mount/";
  fs.SetDataDirectory(dataDir);
  ASSERT_TRUE(fs.MakeDirectory(dataDir + "05"));
  ASSERT_TRUE(fs.SyncDirectory(dataDir + "05/"));
  auto file = fs.Open(dataDir + "05/05122400.TXT", OpenMode::kCreateNew);
  ASSERT_NE(nullptr, file);
  ASSERT_TRUE(file->Write("line", 4));
  ASSERT_TRUE(file->Close());
  ASSERT_TRUE(fs.Rename(dataDir + "05/05122400.TXT", dataDir + "05/05122401.TXT"));
  EXPECT_EQ("line", ReadFileBytes(dir / "data/05/05122401.TXT"));
  ASSERT_TRUE(fs.SyncDirectory(dataDir));
  EXPECT_TRUE(fs.Remove(dataDir + "05/05122401.TXT"));
}

TEST_F(PlantedLinkTest, FoldersAboveAndFarBelowTheDataDirectoryMayBeLinks) {
  // The home folder is the data directory by default, and ~/.config is often a link.
  ASSERT_TRUE(fs.MakeDirectory(dir / "other/config"));
  Link(dir / "other/config", Data(".config"));
  EXPECT_TRUE(fs.IsDirectory(Data(".config")));
  ASSERT_TRUE(MakeDirectories(fs, Data(".config/quorvix/")));
  ASSERT_TRUE(WriteFileAtomically(fs, Data(".config/quorvix/QUORVIX.INI"), "[s]\n"));
  EXPECT_EQ("[s]\n", ReadFileBytes(dir / "other/config/quorvix/QUORVIX.INI"));
  // A data directory given without its final '/' glues the names to the folder above it.
  dataDir = dir / "data";
  fs.SetDataDirectory(dataDir);
  ASSERT_TRUE(fs.MakeDirectory(dir / "data05"));
  EXPECT_NE(nullptr, fs.Open(dir / "data05/f", OpenMode::kCreateNew));
  ::unlink((dir / "data05/f").c_str());
  ::rmdir((dir / "data05").c_str());
  Link(dir / "other", dir / "data05");
  EXPECT_EQ(nullptr, fs.Open(dir / "data05/f", OpenMode::kCreateNew));
  EXPECT_EQ(ELOOP, fs.LastError());
}

// ---- The temporary file of a replacement ----

// Tells the name each replacement renamed from.
class RenameRecorder final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  bool Rename(const std::string& from, const std::string& to) override {
    renamed.push_back(from);
    return FileSystemWrapper::Rename(from, to);
  }
  std::vector<std::string> renamed;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(FileSystemTest, TheTemporaryFileHasAnUnguessableNameAndIsNeverAnExistingOne) {
  // What earlier versions wrote to, predictably: links planted there are never followed.
  for (int n = 0; n < 4; ++n) {
    const std::string predictable = dir / ("f.tmp" + std::to_string(::getpid()) + "-" +
                                           std::to_string(n));
    ASSERT_EQ(0, ::symlink((dir / "victim").c_str(), predictable.c_str()));
  }
  WriteFileBytes(dir / "victim", "victim");
  RenameRecorder recorder(fs);
  ASSERT_TRUE(WriteFileAtomically(recorder, dir / "f", "one"));
  ASSERT_TRUE(WriteFileAtomically(recorder, dir / "f", "two"));
  EXPECT_EQ("two", ReadFileBytes(dir / "f"));
  EXPECT_EQ("victim", ReadFileBytes(dir / "victim"));
  ASSERT_EQ(2u, recorder.renamed.size());
  EXPECT_NE(recorder.renamed[0], recorder.renamed[1]);
  for (const std::string& temp : recorder.renamed) {
    const std::string name = temp.substr(dir.Path().size());
    EXPECT_TRUE(IsTemporaryNameOf(name, "f")) << name;
    EXPECT_EQ(std::string("f.tmp").size() + kTemporarySuffixLength, name.size()) << name;
  }
  EXPECT_EQ(6u, Names().size());  // f, victim and the four links
}

TEST_F(FileSystemTest, AReplacementKeepsTheFilesPermissions) {
  for (const mode_t mode : {0600, 0640, 0664, 0444}) {
    WriteFileBytes(dir / "f", "old");
    ASSERT_EQ(0, ::chmod((dir / "f").c_str(), mode));
    ASSERT_TRUE(WriteFileAtomically(fs, dir / "f", "new")) << std::oct << mode;
    EXPECT_EQ(mode, ModeOf(dir / "f") & 07777) << std::oct << mode;
    EXPECT_EQ("new", ReadFileBytes(dir / "f"));
  }
  // A new file gets the usual mode, as the umask leaves it.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(WriteFileAtomically(fs, dir / "g", "new"));
  EXPECT_EQ(0644 & ~mask, ModeOf(dir / "g") & 07777);
}

TEST_F(FileSystemTest, AProfileThatIsALinkStaysALink) {
  ASSERT_TRUE(fs.MakeDirectory(dir / "etc"));
  WriteFileBytes(dir / "etc/QUORVIX.INI", "old");
  ASSERT_EQ(0, ::chmod((dir / "etc/QUORVIX.INI").c_str(), 0640));
  ASSERT_TRUE(fs.MakeDirectory(dir / "config"));
  // A relative link to a second, absolute one.
  ASSERT_EQ(0, ::symlink((dir / "etc/QUORVIX.INI").c_str(), (dir / "etc/current").c_str()));
  ASSERT_EQ(0, ::symlink("../etc/current", (dir / "config/QUORVIX.INI").c_str()));
  ASSERT_TRUE(WriteFileAtomically(fs, dir / "config/QUORVIX.INI", "new",
                                  LinkAtPath::kWriteThrough));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir / "config/QUORVIX.INI")));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir / "etc/current")));
  EXPECT_EQ("new", ReadFileBytes(dir / "etc/QUORVIX.INI"));
  EXPECT_EQ(0640u, ModeOf(dir / "etc/QUORVIX.INI") & 07777);
  EXPECT_EQ((std::vector<std::string>{"QUORVIX.INI", "current"}), NamesIn(dir / "etc"));
  EXPECT_EQ(std::vector<std::string>{"QUORVIX.INI"}, NamesIn(dir / "config"));

  // Any other file replaces a link in its place and leaves what it named alone.
  ASSERT_TRUE(WriteFileAtomically(fs, dir / "config/QUORVIX.INI", "own"));
  EXPECT_TRUE(S_ISREG(ModeOf(dir / "config/QUORVIX.INI")));
  EXPECT_EQ("own", ReadFileBytes(dir / "config/QUORVIX.INI"));
  EXPECT_EQ("new", ReadFileBytes(dir / "etc/QUORVIX.INI"));
}

TEST_F(FileSystemTest, LeftOversOfKilledWritersAreRemovedThoseStillWrittenStay) {
  const std::vector<std::string> leftOvers = {"QUORVIX.INI.tmpAbCdE01234", "QUORVIX.INI.tmp812-0"};
  const std::vector<std::string> kept = {
      "QUORVIX.INI",           "QUORVIX.INI.tmpHeLd000000",  // still being written
      "QUORVIX.INI.tmpshort",  "QUORVIX.INI.tmp12-",        "QUORVIX.INI.tmpAbCdE0123-",
      "OTHER.INI.tmpAbCdE01234", "QUORVIX.INI.tmpAbCdE012345"};
  for (const auto& name : leftOvers) WriteFileBytes(dir / name, "[s]");
  for (const auto& name : kept) WriteFileBytes(dir / name, "[s]");
  ASSERT_EQ(0, ::symlink((dir / "QUORVIX.INI").c_str(),
                         (dir / "QUORVIX.INI.tmpLiNk000000").c_str()));
  auto writer = fs.Open(dir / "QUORVIX.INI.tmpHeLd000000", OpenMode::kReadWriteExisting);
  ASSERT_NE(nullptr, writer);

  EXPECT_EQ(2, RemoveTemporaryLeftOvers(fs, dir / "QUORVIX.INI"));
  std::vector<std::string> expected = kept;
  expected.push_back("QUORVIX.INI.tmpLiNk000000");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Names());
  EXPECT_EQ(0, RemoveTemporaryLeftOvers(fs, dir / "missing/QUORVIX.INI"));
}

}  // namespace

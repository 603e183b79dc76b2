// The lock files that keep other programs off the port, and the small system files read to
// find who holds one: nothing planted in their place (a FIFO, a link, a folder, a number out
// of range) hangs the program or names a holder that is not there.
#include "platform/SerialLockFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/SmallFile.h"
#include "support/TestFiles.h"
#include "support/PseudoTerminal.h"

namespace {

// 0 stands for "no usable number". The highest number accepted is 4194304, which is 2^22, the top
// limit of Linux process ids. Blanks may come before the digits, but only a line end or the end of
// the text may follow them, so "12abc" gives 0 and not 12.
TEST(ParseProcessId, OnlyADecimalNumberOfAProcessThatCanExist) {
  const struct {
    const char* text;
    long pid;
  } cases[] = {
      {"4711\n", 4711},
      {"      4711\n", 4711},  // UUCP's "%10d\n"
      {"4711", 4711},
      {"4711\nquorvix\nlab-pc\n", 4711},  // the serial library's own form
      {"4194304\n", 4194304},
      {"4194305\n", 0},
      {"99999999999999999999\n", 0},  // would wrap round to -1 and "find" every process
      {"4294967295\n", 0},
      {"-1\n", 0},
      {"+5\n", 0},
      {"0\n", 0},
      {"\n", 0},
      {"", 0},
      {"12abc\n", 0},
      {"abc\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProcessId(c.text), c.pid) << '"' << c.text << '"';
}

TEST(ReadSmallFile, TakesRegularFilesOnlyAndUpToItsBound) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((dir / "plain").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  const struct {
    const char* name;
    bool ok;
    int error;
    const char* content;
  } cases[] = {
      {"plain", true, 0, "01234"},
      {"fifo", false, EINVAL, ""},  // opened without waiting for a writer, then refused
      {"link", false, ELOOP, ""},
      {"folder", false, EISDIR, ""},
      {"missing", false, ENOENT, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show that a failed read empties the string, so a caller never takes old
    // content for the file's.
    std::string content = "left over";
    errno = 0;
    // With a bound of 5 the ten bytes of "plain" are cut to "01234", and that still counts as
    // success.
    const bool ok = ReadSmallFile(dir / c.name, 5, content);
    // Kept at once, because the checks that follow may change errno.
    const int error = errno;
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(content, c.content) << c.name;
  }
}

// A process other than this one that lives until told: the test's own child.
class Child {
 public:
  // `body` runs in the child, then it waits for its end.
  template <typename Body>
  explicit Child(Body body) {
    // One pipe for each direction: the child writes to ready once body is done, and reads from
    // m_end until the parent closes its end.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(m_end), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(m_end[1]);
      // Runs in the child's own copy of memory, so what it changes there does not reach the test;
      // what it opens or locks belongs to the child.
      body();
      (void)!::write(ready[1], "x", 1);
      // This read returns when the last write end of m_end is closed. That is why the child closed
      // its own copy above; otherwise it would wait for ever.
      char byte;
      (void)!::read(m_end[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    // Holds the test back until body has finished. If body leaves early with _exit, the pipe
    // closes without a byte and this check fails.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(m_end[0]);
  }
  ~Child() { End(); }
  // A copy would close the same pipe and wait for the same child a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void End() {
    // A second call, such as the destructor's after an explicit End, finds 0 here and does
    // nothing.
    if (m_pid <= 0) return;
    ::close(m_end[1]);
    // Waiting reaps the child, so that once End returns its process is gone and its locks with it.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
  }
  [[nodiscard]] long Pid() const { return m_pid; }

 private:
  pid_t m_pid = 0;
  int m_end[2] = {-1, -1};
};

TEST(DeviceLockHolder, NamesTheProcessThatHoldsAnFlockOnTheFile) {
  TempDir dir;
  WriteFileBytes(dir / "device", "");
  // The lock is looked up by device and inode number, not by path.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "device").c_str(), &st), 0);
  EXPECT_EQ(DeviceLockHolder(st.st_dev, st.st_ino).pid, 0);
  {
    const std::string path = dir / "device";
    Child holder([&] {
      // The descriptor stays open on purpose: an flock lasts as long as the open file, here until
      // the child ends.
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    });
    const PortHolder found = DeviceLockHolder(st.st_dev, st.st_ino);
    EXPECT_EQ(found.pid, holder.Pid());
    EXPECT_FALSE(found.program.empty());
    // The holder was found by its lock on the device itself, so there is no lock file to name.
    EXPECT_EQ(found.lockFile, "");
  }
  EXPECT_EQ(DeviceLockHolder(st.st_dev, st.st_ino).pid, 0) << "the holder has gone";
  // Our own lock is nobody else's.
  const int fd = ::open((dir / "device").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(DeviceLockHolder(st.st_dev, st.st_ino).pid, 0);
  ::close(fd);
}

TEST(DeviceLockHolder, ALocksListThatIsNoRegularFileNamesNoOne) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "locks").c_str(), 0644), 0);
  EXPECT_EQ(DeviceLockHolder(1, 1, dir / "locks").pid, 0);
  // The first entry has a process number out of range; the "->" in the second marks a process that
  // waits for the lock and does not hold it.
  WriteFileBytes(dir / "list", "1: FLOCK  ADVISORY  WRITE 99999999999 00:01:1 0 EOF\n"
                               "2: -> FLOCK  ADVISORY  WRITE 1 00:01:1 0 EOF\n");
  // Device 0:1 and inode 1 match both entries, so they are passed over for what they say and not
  // for naming another file.
  EXPECT_EQ(DeviceLockHolder(::makedev(0, 1), 1, dir / "list").pid, 0);
}

using Pty = PseudoTerminal;

TEST(SerialLockName, IsTheDeviceThePathLeadsTo) {
  TempDir dir;
  Pty pty;
  const std::string device = pty.slave.substr(5);  // "pts/3"
  // The folder below /dev stays in the name, with '_' for the slash: "/dev/pts/3" gives "pts_3".
  const std::string name = "pts_" + pty.slave.substr(pty.slave.find_last_of('/') + 1);
  ASSERT_EQ(::symlink(pty.slave.c_str(), (dir / "usb-Counter_A1-if00").c_str()), 0);
  EXPECT_EQ(SerialLockName(pty.slave), name) << device;
  EXPECT_EQ(SerialLockName(dir / "usb-Counter_A1-if00"), name);
  // A device that does not exist leads nowhere, so its name comes from the path as given.
  EXPECT_EQ(SerialLockName("/dev/ttyNONE9"), "ttyNONE9");
}

// Before the serial library looks at its lock file (it would wait for ever on a FIFO), the
// lock's place is cleared of what holds nothing.
TEST(ClearLockPlace, RemovesWhatHoldsNothingAndNamesARunningHolder) {
  TempDir dir;
  // A child that ends at once and is waited for gives a process number that was real but now
  // belongs to no one.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  Child running([] {});
  const std::string file = dir / "LCK..ttyUSB0";
  const struct {
    const char* what;
    std::function<void()> make;
    LockPlace place;
    // Whether something is still there afterwards. This is separate from place: an empty file may
    // be a lock whose owner has yet to write its number, so it counts as free but is not removed.
    bool stays;
  } cases[] = {
      {"nothing", [] {}, LockPlace::kFree, false},
      {"a process that has gone", [&] { WriteFileBytes(file, SerialLockContent(gone)); }, LockPlace::kFree, false},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); }, LockPlace::kFree, false},
      {"a link", [&] { ASSERT_EQ(::symlink("/etc/passwd", file.c_str()), 0); }, LockPlace::kFree, false},
      {"a running program's", [&] { WriteFileBytes(file, SerialLockContent(running.Pid())); }, LockPlace::kHeld, true},
      {"one being written (no number yet)", [&] { WriteFileBytes(file, ""); }, LockPlace::kFree, true},
      {"a folder", [&] { ASSERT_EQ(::mkdir(file.c_str(), 0755), 0); }, LockPlace::kBlocked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    PortHolder holder;
    int error = 0;
    EXPECT_EQ(ClearLockPlace(file, holder, error), c.place);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it to its target.
    EXPECT_EQ(::lstat(file.c_str(), &st) == 0, c.stays);
    if (c.place == LockPlace::kHeld) {
      EXPECT_EQ(holder.pid, running.Pid());
    }
    if (c.place == LockPlace::kBlocked) {
      EXPECT_EQ(error, EISDIR);
    }
    // Clears the place for the next case, whose mkfifo, symlink or mkdir would fail on a name
    // already there.
    std::filesystem::remove_all(file);
  }
}

class SerialLockFileTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string LockPath() const { return m_dir / ("LCK.." + SerialLockName(m_pty.slave)); }
  // The test's own folder is the only lock folder given, so the system's real ones are not
  // touched.
  SerialLockFile::Result Take() { return m_lock.Take(m_pty.slave, {m_dir.Path()}, m_holder); }
  [[nodiscard]] static std::string Ours() { return SerialLockContent(::getpid()); }

  TempDir m_dir;
  Pty m_pty;
  SerialLockFile m_lock;
  PortHolder m_holder;
};

TEST_F(SerialLockFileTest, NamesThisProgramAsOtherSerialProgramsDoAndGoesAtTheRelease) {
  ASSERT_EQ(Take(), SerialLockFile::Result::kTaken);
  EXPECT_EQ(m_lock.Path(), LockPath());
  const std::string content = ReadFileBytes(LockPath());
  EXPECT_EQ(content.size(), 11u);
  // The number is set right in ten columns before the line end, 11 bytes in all: process 4711
  // gives six blanks, "4711" and "\n".
  EXPECT_EQ(content, std::string(10 - std::to_string(::getpid()).size(), ' ') + std::to_string(::getpid()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(LockPath().c_str(), &st), 0);
  // Others must be able to read the file to learn who holds the port.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The lock is the only entry, so taking it leaves no temporary file behind.
  EXPECT_EQ(NamesIn(m_dir.Path()), std::vector<std::string>{"LCK.." + SerialLockName(m_pty.slave)});
  m_lock.Release();
  EXPECT_FALSE(FileExists(LockPath()));
}

// What is found in the lock's place, and what the program does with it.
TEST_F(SerialLockFileTest, ALockOfAProcessThatHasGoneOrOfNoProcessIsTakenOver) {
  // A process that has run and gone.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"a process that has gone", SerialLockContent(gone)},
      {"a huge number", "99999999999999999999\n"},
      {"minus one", "-1\n"},
      {"no number", "garbage\n"},
      {"this program's own, in the serial library's form", std::to_string(::getpid()) + "\nquorvix\nlab\n"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(LockPath(), c.content);
    EXPECT_EQ(Take(), SerialLockFile::Result::kTaken) << c.what;
    // Rewritten in this program's form even where the old content already named this process.
    EXPECT_EQ(ReadFileBytes(LockPath()), Ours()) << c.what;
    EXPECT_EQ(m_holder.pid, 0) << c.what;
    // The same lock object serves every case, so it must be given up before the next one.
    m_lock.Release();
    EXPECT_FALSE(FileExists(LockPath())) << c.what;
  }
}

TEST_F(SerialLockFileTest, AFifoInTheLockFolderHoldsNothingUp) {
  ASSERT_EQ(::mkfifo(LockPath().c_str(), 0666), 0);
  EXPECT_EQ(Take(), SerialLockFile::Result::kTaken);
  // A regular file has replaced the FIFO.
  EXPECT_EQ(ReadFileBytes(LockPath()), Ours());
}

TEST_F(SerialLockFileTest, ARunningProgramsLockKeepsThePortAndStays) {
  Child other([] {});
  WriteFileBytes(LockPath(), SerialLockContent(other.Pid()));
  EXPECT_EQ(Take(), SerialLockFile::Result::kHeld);
  EXPECT_EQ(m_holder.pid, other.Pid());
  EXPECT_EQ(m_holder.lockFile, LockPath());
  EXPECT_FALSE(m_holder.program.empty());
  EXPECT_EQ(m_lock.Path(), "");
  // After a take that failed there is nothing of ours to release, so the other program's file must
  // survive this call.
  m_lock.Release();
  EXPECT_EQ(ReadFileBytes(LockPath()), SerialLockContent(other.Pid()));
  EXPECT_EQ(NamesIn(m_dir.Path()).size(), 1u) << "no temporary file left";
}

// A lock file that another program has put in the place of ours since is left to it.
TEST_F(SerialLockFileTest, TheReleaseRemovesOnlyALockThatStillNamesThisProgram) {
  ASSERT_EQ(Take(), SerialLockFile::Result::kTaken);
  // The parent stands in for the other program: it is running and has a number different from
  // ours.
  WriteFileBytes(LockPath(), SerialLockContent(::getppid()));
  m_lock.Release();
  EXPECT_EQ(ReadFileBytes(LockPath()), SerialLockContent(::getppid()));
}

TEST_F(SerialLockFileTest, WithoutAFolderItCanWriteThereIsNoLockFile) {
  // kNone differs from kHeld: no one has the port, there is just no place to write a lock.
  EXPECT_EQ(m_lock.Take(m_pty.slave, {m_dir / "missing"}, m_holder), SerialLockFile::Result::kNone);
  EXPECT_EQ(m_lock.Path(), "");
}

TEST(SerialLockFolders, ATestsFolderStandsForTheSystemsOnes) {
  const char* before = std::getenv("QUORVIX_LOCK_DIR");
  // Copied, because changing the environment may invalidate the pointer that getenv gave.
  const std::string saved = before != nullptr ? before : "";
  ::unsetenv("QUORVIX_LOCK_DIR");
  EXPECT_EQ(SerialLockFolders(), (std::vector<std::string>{"/run/lock", "/var/lock"}));
  ::setenv("QUORVIX_LOCK_DIR", "/tmp/locks", 1);
  // The variable replaces both system folders instead of adding to them.
  EXPECT_EQ(SerialLockFolders(), std::vector<std::string>{"/tmp/locks"});
  // A variable that was not set is removed again, since one set to an empty text is not the same.
  if (before != nullptr) {
    ::setenv("QUORVIX_LOCK_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("QUORVIX_LOCK_DIR");
  }
}

}  // namespace

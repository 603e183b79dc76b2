// Either program with its data folder on a disk that stops answering for minutes (a FUSE file
// system over a folder of the test's, tests/support/hanging_fs.py): the stall is told once and
// its end once, on standard error and in the event log; the port is read all through it, so
// the counter's writes never block; afterwards every line is in its file whole, once and in
// order; SIGTERM ends the program, also in the middle of a stall.
//
// The stall lasts 180 s; QUORVIX_STALL_SECONDS=20 makes it short for a run by hand.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LogEntries.h"
#include "support/PseudoTerminal.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kFuseSuperMagic = 0x65735546;
// The time a call may hang before the program tells it.
constexpr auto kTellAfter = 10s;
// Lines before the hang and after it.
constexpr auto kLead = 5s;
// The service's stop time-out.
constexpr auto kStopTimeout = 90s;


// The lines of `text` that hold `what`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(what) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::chrono::seconds StallLength() {
  const char* text = std::getenv("QUORVIX_STALL_SECONDS");
  const long seconds = text != nullptr ? std::atol(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 180);
}

// "1,234" as 1234.
double FromCommaNumber(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return std::atof(text.c_str());
}

// hanging_fs.py over `backing` at `mount`: Hang() makes every write, sync, flush and truncate
// wait until Release().
class HangingDisk {
 public:
  explicit HangingDisk(const std::string& root)
      : m_backing(root + "backing"), m_mount(root + "mnt"), m_control(root + "hang"),
        m_out(root + "hanging_fs.out"), m_err(root + "hanging_fs.err") {
    fs::create_directories(m_backing);
    fs::create_directories(m_mount);
  }
  ~HangingDisk() { Unmount(); }
  HangingDisk(const HangingDisk&) = delete;
  HangingDisk& operator=(const HangingDisk&) = delete;

  // Mounts it; "" once it answers, else why it cannot be had here.
  std::string Mount() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse to use: " + std::string(std::strerror(errno));
    m_pid = ::fork();
    if (m_pid < 0) return "cannot fork";
    if (m_pid == 0) {
      const int o = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execl(QUORVIX_HANGING_FS, QUORVIX_HANGING_FS, m_backing.c_str(), m_mount.c_str(),
              "--control", m_control.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    bool exited = false;
    const bool up = WaitFor(
        [&] {
          exited = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
          struct statfs st {};
          return exited || (ReadFileBytes(m_out).find("ready") != std::string::npos &&
                            ::statfs(m_mount.c_str(), &st) == 0 && st.f_type == kFuseSuperMagic);
        },
        10s);
    if (up && !exited) return "";
    if (exited) {
      m_pid = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return "the python module fusepy cannot be imported";
      return "hanging_fs.py ended at once: " + ReadFileBytes(m_err);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    (void)std::system(("fusermount3 -u -z '" + m_mount + "' 2>/dev/null").c_str());
    return "the FUSE mount did not come up within 10 s: " + ReadFileBytes(m_err);
  }
  void Hang() const { WriteFileBytes(m_control, ""); }
  void Release() const { ::unlink(m_control.c_str()); }
  // Lets every waiting call go on, unmounts (lazily: the program may still hold its files) and
  // ends the helper.
  void Unmount() {
    Release();
    if (m_pid <= 0) return;
    (void)std::system(("fusermount3 -u -z '" + m_mount + "' 2>/dev/null").c_str());
    ::kill(m_pid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 5s)) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
  }
  // The folder as the program sees it, and the same folder behind the file system: the test
  // reads there, so that no read of its own waits for the hang.
  [[nodiscard]] const std::string& Mounted() const { return m_mount; }
  [[nodiscard]] const std::string& Backing() const { return m_backing; }

 private:
  std::string m_backing;
  std::string m_mount;
  std::string m_control;
  std::string m_out;
  std::string m_err;
  pid_t m_pid = -1;
};

// A counter at 9600 baud on a pseudo-terminal reached through a symbolic link: one character
// per write about every 1.04 ms, one protocol's lines until Finish() (its end line) or Halt().
// The master side does not block: a write the program leaves unread fails with EAGAIN, and
// every such write is counted.
class PacedCounter {
 public:
  explicit PacedCounter(std::string link) : m_link(std::move(link)), m_pty(O_NONBLOCK) {
    m_master = m_pty.master;
    if (m_pty.slave.empty()) return;
    EXPECT_EQ(::symlink(m_pty.slave.c_str(), m_link.c_str()), 0);
  }
  ~PacedCounter() {
    Halt();
    ::unlink(m_link.c_str());
  }

  PacedCounter(const PacedCounter&) = delete;
  PacedCounter& operator=(const PacedCounter&) = delete;

  void Begin() {
    m_started = Clock::now();
    m_thread = std::thread([this] { Run(); });
  }
  // Prints the end line and stops.
  void Finish() {
    m_bEnd = true;
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Stops at the end of the line it prints.
  void Halt() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // After Finish() or Halt(): every byte printed.
  [[nodiscard]] const std::string& Printed() const { return m_printed; }
  [[nodiscard]] std::string Link() const { return m_link; }
  // The writes that found the program not reading, and when the first one was.
  [[nodiscard]] int Refused() const { return m_refused; }
  [[nodiscard]] std::string FirstRefusal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstRefusal;
  }

  static std::string Line(int n) { return "05,1," + std::to_string(1000 + n) + ",1,100,2\r\n"; }

 private:
  void Run() {
    constexpr auto kCharTime = std::chrono::microseconds(1042);  // 10 bits at 9600 baud
    auto next = Clock::now();
    for (int n = 0;; ++n) {
      const bool end = m_bStop;
      const std::string line = end ? (m_bEnd ? std::string("05,EOP\r\n") : std::string()) : Line(n);
      for (const char c : line) {
        std::this_thread::sleep_until(next);
        while (::write(m_master, &c, 1) != 1) {
          const int error = errno;
          if (error == EINTR) continue;
          if (error != EAGAIN) return;
          if (m_refused++ == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_firstRefusal = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                Clock::now() - m_started).count()) +
                             " s after the first line, after " + std::to_string(m_printed.size()) +
                             " bytes";
          }
          pollfd p{m_master, POLLOUT, 0};
          (void)::poll(&p, 1, 20);
        }
        m_printed += c;
        next = std::max(next + kCharTime, Clock::now() - kCharTime);
      }
      if (end) return;
    }
  }

  std::string m_link;
  RawPseudoTerminal m_pty;
  int m_master = -1;
  std::thread m_thread;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnd{false};
  std::atomic<int> m_refused{0};
  mutable std::mutex m_mutex;
  std::string m_firstRefusal;
  std::string m_printed;
  Clock::time_point m_started;
};

// A process of the test's own that appends `bytes` to `path` and ends (status 0 when all was
// written).
pid_t AppendInAChild(const std::string& path, const std::string& bytes) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::_exit(ok && ::close(fd) == 0 ? 0 : 1);
}
bool Ended(pid_t pid, int* status, std::chrono::milliseconds limit) {
  return WaitFor([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, limit);
}

// The file system itself: a write waits while the disk hangs, lookups answer meanwhile, and the
// write lands once the disk is let go; a writer killed meanwhile ends at once, its write undone.
TEST(StallE2EHarness, AWriteWaitsWhileTheDiskHangsAndLandsWhenLetGoAKilledWriterEndsUndone) {
  TempDir dir;
  HangingDisk disk(dir.Path());
  const std::string why = disk.Mount();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string file = disk.Mounted() + "/05122400.TXT";
  const std::string behind = disk.Backing() + "/05122400.TXT";
  int status = 0;
  ASSERT_TRUE(Ended(AppendInAChild(file, "one\r\n"), &status, 5s));

  disk.Hang();
  const pid_t waits = AppendInAChild(file, "two\r\n");
  EXPECT_FALSE(Ended(waits, &status, 1s)) << "the write did not wait";
  EXPECT_EQ(NamesIn(disk.Mounted()), std::vector<std::string>{"05122400.TXT"});
  EXPECT_EQ(ReadFileBytes(behind), "one\r\n");
  disk.Release();
  ASSERT_TRUE(Ended(waits, &status, 5s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFileBytes(behind), "one\r\ntwo\r\n");

  disk.Hang();
  const pid_t killed = AppendInAChild(file, "three\r\n");
  EXPECT_FALSE(Ended(killed, &status, 1s)) << "the write did not wait";
  ::kill(killed, SIGKILL);
  EXPECT_TRUE(Ended(killed, &status, 5s)) << "a killed writer stays while the disk hangs";
  disk.Release();
  if (!WIFSIGNALED(status)) ::waitpid(killed, &status, 0);
  EXPECT_EQ(ReadFileBytes(behind), "one\r\ntwo\r\n");
}

enum class Program { kCapture, kDesktop };
void PrintTo(Program program, std::ostream* out) {
  *out << (program == Program::kCapture ? "quorvix-capture" : "quorvix");
}

class StallE2E : public ::testing::Test {
 protected:
  StallE2E() : disk(dir.Path()), counter(dir / "counter") { fs::create_directories(dir / "home"); }
  ~StallE2E() override { Kill(); }

  void SetUp() override {
    const std::string why = disk.Mount();
    if (!why.empty()) GTEST_SKIP() << why;
    WriteFileBytes(dir / "QUORVIX.INI", "[Data]\nDir=" + DataDir() + "\n[Devices]\nCOM1=" +
                                            counter.Link() + "\n");
  }
  // No call stays hung and the mount goes, also when the test failed.
  void TearDown() override {
    disk.Release();
    counter.Halt();
    Kill();
    disk.Unmount();
  }

  // Starts the program and waits until it is online.
  void StartOnline(Program program) {
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      UseTestFolders(dir / "QUORVIX.INI", dir / "home");
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      const int o = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      struct stat st {};
      if (program == Program::kCapture && ::fstat(e, &st) == 0) {
        // As systemd names the stream it connects to standard error: every line gets its priority.
        ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
      }
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (program == Program::kCapture) {
        ::execl(QUORVIX_CAPTURE, QUORVIX_CAPTURE, "--quiet", static_cast<char*>(nullptr));
      } else {
        ::execl(QUORVIX_DESKTOP, QUORVIX_DESKTOP, "--online", static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    if (program == Program::kCapture) {
      ASSERT_TRUE(WaitFor([&] { return Count(Err(), "Quorvix Monitor - Online") == 1; })) << Err();
    } else {
      ASSERT_TRUE(WaitFor([&] { return !Log().empty(); })) << Err();
    }
  }
  // The counter begins; once its protocol has a file with lines in it, ~5 s later, the disk
  // hangs.
  void PrintAndHang() {
    counter.Begin();
    ASSERT_TRUE(WaitFor([&] { return !Filed().empty(); })) << Err();
    std::this_thread::sleep_for(kLead);
    disk.Hang();
    m_hung = Clock::now();
  }
  // Sends SIGTERM and waits up to `limit` for the exit: its status, or -1 (killed).
  int Stop(std::chrono::milliseconds limit = 15s) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
    if (!ended) Kill();
    m_pid = -1;
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The file system lets a killed program's calls go at once; should it not, the disk is let
  // go too, so that the test does not wait for ever.
  void Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    if (!WaitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 10s)) {
      ADD_FAILURE() << "SIGKILL did not end the program while the disk hung";
      disk.Release();
      ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
  }

  // What the program wrote, read behind the file system.
  [[nodiscard]] std::string DataDir() const { return disk.Mounted() + "/"; }
  [[nodiscard]] std::vector<std::string> Log() const { return LogEntries(disk.Backing() + "/QUORVIX.LOG"); }
  [[nodiscard]] std::vector<std::string> Protocols() const { return NamesIn(disk.Backing() + "/05"); }
  [[nodiscard]] std::string Filed() const {
    const auto names = Protocols();
    return names.size() == 1 ? ReadFileBytes(disk.Backing() + "/05/" + names[0]) : std::string();
  }
  [[nodiscard]] std::string ErrPath() const { return dir / "err"; }
  [[nodiscard]] std::string Err() const { return ReadFileBytes(ErrPath()); }
  [[nodiscard]] Clock::duration SinceHang() const { return Clock::now() - m_hung; }

  TempDir dir;
  HangingDisk disk;
  PacedCounter counter;

 private:
  pid_t m_pid = -1;
  Clock::time_point m_hung;
};

const std::string kStalled = "Output stalled: ";
const std::string kAnswered = "Output answered: ";

class StallE2EEitherProgram : public StallE2E, public ::testing::WithParamInterface<Program> {};

TEST_P(StallE2EEitherProgram, AStalledDiskIsToldOnceAndItsEndOnceWhileThePortIsReadAndNoLineIsLost) {
  const bool capture = GetParam() == Program::kCapture;
  StartOnline(GetParam());
  if (HasFatalFailure()) return;
  PrintAndHang();
  if (HasFatalFailure()) return;

  // Through the hang: told once, not before a call has hung for 10 s, its end not yet.
  const auto stall = StallLength();
  auto told = Clock::duration::max();
  while (SinceHang() < stall) {
    if (told == Clock::duration::max() && Count(Err(), kStalled) > 0) told = SinceHang();
    std::this_thread::sleep_for(100ms);
  }
  const std::string during = Err();
  disk.Release();
  if (capture) {
    EXPECT_EQ(Count(during, kStalled), 1) << during;
    EXPECT_GE(told, kTellAfter - 100ms) << "told before a call hung for 10 s";
    EXPECT_EQ(Count(during, kAnswered), 0) << during;
    EXPECT_TRUE(WaitFor([&] { return Count(Err(), kAnswered) > 0; })) << "the disk answered: " << Err();
  }
  std::this_thread::sleep_for(kLead);
  counter.Finish();
  EXPECT_EQ(counter.Refused(), 0) << "the program stopped reading the port " << counter.FirstRefusal();

  // The lines that waited are written: the file equals the protocol, every line whole, once
  // and in order.
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& entry : Log()) {
      if (entry.rfind("Finished writing 05/", 0) == 0) return true;
    }
    return false;
  }, 60s)) << ::testing::PrintToString(Log()) << Err();
  ASSERT_EQ(Protocols().size(), 1u) << ::testing::PrintToString(Protocols());
  EXPECT_TRUE(BytesEqual(counter.Printed(), Filed()));

  // The event log: the stall and its end, in that order, for the same file.
  const auto entries = Log();
  std::vector<std::size_t> stalled;
  std::vector<std::size_t> answered;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].rfind("Output stalled in ", 0) == 0) stalled.push_back(i);
    if (entries[i].rfind("Output answered in ", 0) == 0) answered.push_back(i);
  }
  EXPECT_EQ(stalled.size(), 1u) << ::testing::PrintToString(entries);
  EXPECT_EQ(answered.size(), 1u) << ::testing::PrintToString(entries);
  if (stalled.size() == 1 && answered.size() == 1) {
    EXPECT_LT(stalled[0], answered[0]) << ::testing::PrintToString(entries);
    EXPECT_EQ(entries[stalled[0]].substr(18), entries[answered[0]].substr(19));
  }

  ASSERT_EQ(Stop(), 0) << Err();
  if (!capture) return;  // the desktop tells them in its status bar

  // Standard error: one warning when a call has hung for 10 s, one line when it answered.
  const std::string err = Err();
  const auto stalledLines = LinesWith(err, kStalled);
  const auto answeredLines = LinesWith(err, kAnswered);
  ASSERT_EQ(stalledLines.size(), 1u) << err;
  ASSERT_EQ(answeredLines.size(), 1u) << err;
  EXPECT_LT(err.find(kStalled), err.find(kAnswered)) << err;
  EXPECT_EQ(stalledLines[0].rfind("<4>quorvix-capture: fault: " + kStalled, 0), 0u) << stalledLines[0];
  const std::regex stalledText("Output stalled: (.+) has not answered for 10 s; ([0-9]{1,3}(,[0-9]{3})*) (lines?) waiting");
  const std::regex answeredText("Output answered: (.+) after ([0-9][0-9.,]*) s; ([0-9]{1,3}(,[0-9]{3})*) (lines?) waiting");
  std::smatch s;
  std::smatch a;
  ASSERT_TRUE(std::regex_search(stalledLines[0], s, stalledText)) << stalledLines[0];
  ASSERT_TRUE(std::regex_search(answeredLines[0], a, answeredText)) << answeredLines[0];
  const std::string path = s[1];
  EXPECT_EQ(path.rfind(DataDir(), 0), 0u) << "a file below the data folder: " << path;
  EXPECT_GT(path.size(), DataDir().size()) << path;
  EXPECT_EQ(a[1], path) << "the call that hung is the one that answered";
  const double waitingThen = FromCommaNumber(s[2]);
  const double waitingAtEnd = FromCommaNumber(a[3]);
  EXPECT_GE(waitingThen, 1) << "lines came all through the first 10 s: " << stalledLines[0];
  EXPECT_GE(waitingAtEnd, waitingThen) << "and after them: " << answeredLines[0];
  EXPECT_EQ(s[4] == "line", waitingThen == 1) << stalledLines[0];
  EXPECT_EQ(a[5] == "line", waitingAtEnd == 1) << answeredLines[0];
  const double seconds = FromCommaNumber(a[2]);
  EXPECT_GE(seconds, static_cast<double>(stall.count()) - 2) << answeredLines[0];
  EXPECT_LE(seconds, static_cast<double>(stall.count()) + 10) << answeredLines[0];
}

INSTANTIATE_TEST_SUITE_P(, StallE2EEitherProgram, ::testing::Values(Program::kCapture, Program::kDesktop),
                         [](const ::testing::TestParamInfo<Program>& param) {
                           return param.param == Program::kCapture ? "Capture" : "Desktop";
                         });

// SIGTERM while a call hangs, after the stall was told: the program ends within the service's
// stop time-out; what waited is saved beside the profile and named, or said lost; no line is in
// the output file twice.
TEST_F(StallE2E, SigtermInTheMiddleOfAStallEndsTheProgramAndKeepsOrTellsWhatWaited) {
  StartOnline(Program::kCapture);
  if (HasFatalFailure()) return;
  PrintAndHang();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor([&] { return Count(Err(), kStalled) == 1; }, kTellAfter + 10s)) << Err();
  counter.Halt();

  const int status = Stop(kStopTimeout);
  EXPECT_TRUE(status == 0 || status == 3)
      << (status == -1 ? "still running 90 s after SIGTERM" : "exit status " + std::to_string(status))
      << "\n" << Err();
  // The program is gone: a call of its that hung was let go undone, so nothing lands now.
  disk.Release();

  ASSERT_EQ(Protocols().size(), 1u);
  const std::string filed = Filed();
  const std::string& printed = counter.Printed();
  EXPECT_EQ(printed.compare(0, filed.size(), filed), 0) << "the file is the protocol's first lines, each once, in order";
  EXPECT_TRUE(filed.empty() || filed.compare(filed.size() - 2, 2, "\r\n") == 0) << "whole lines";

  const std::string err = Err();
  const std::string savedIn = "; they were saved in " + dir.Path() + "QUORVIX-";
  if (status == 3) {
    EXPECT_NE(err.find(" and are lost."), std::string::npos) << err;
  } else if (status == 0) {
    const auto saved = LinesWith(err, savedIn);
    ASSERT_FALSE(saved.empty()) << err;
    bool lines = false;
    for (const std::string& line : saved) {
      const std::size_t at = line.find(savedIn) + std::string("; they were saved in ").size();
      const std::string file = line.substr(at, line.rfind('.') - at);
      EXPECT_TRUE(fs::exists(file)) << line;
      if (file.find("-05-" + Protocols()[0]) == std::string::npos) continue;
      lines = true;
      const std::string spilled = ReadFileBytes(file);
      EXPECT_FALSE(spilled.empty()) << file;
      EXPECT_NE(printed.find(spilled), std::string::npos) << "the protocol's lines, whole, in order";
    }
    EXPECT_TRUE(lines) << "the lines that waited for the protocol's file: " << err;
  }
}

}  // namespace

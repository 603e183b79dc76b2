// quorvix-capture run as a program against a pseudo-terminal: what it files, logs and leaves
// in the profile, byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audit/AuditFormat.h"
#include "audit/AuditJournal.h"
#include "platform/PosixFileSystem.h"
#include "platform/SerialDevice.h"
#include "raw/RawFormat.h"
#include "support/ChildProgram.h"
#include "support/LogEntries.h"
#include "support/PseudoTerminal.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 15s;

// A pseudo-terminal whose slave side the program opens through a symbolic link, so the test
// can make the device vanish and come back under the same name.
class Counter {
 public:
  explicit Counter(std::string link) : m_link(std::move(link)) { Appear(); }
  ~Counter() { Vanish(); }

  void Appear() {
    m_pty = std::make_unique<RawPseudoTerminal>(O_NONBLOCK);
    ASSERT_FALSE(m_pty->slave.empty());
    m_master = m_pty->master;
    const std::string temp = m_link + ".new";
    ::unlink(temp.c_str());
    ASSERT_EQ(::symlink(m_pty->slave.c_str(), temp.c_str()), 0);
    ASSERT_EQ(::rename(temp.c_str(), m_link.c_str()), 0);
  }
  void Vanish() {
    ::unlink(m_link.c_str());
    m_pty.reset();
    m_master = -1;
  }
  // Writes all of `bytes`; a reader that holds back makes it wait, but not for ever.
  void Print(const std::string& bytes) {
    std::size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (done < bytes.size()) {
      const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << std::strerror(errno);
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the program does not read";
      pollfd p{m_master, POLLOUT, 0};
      (void)::poll(&p, 1, 20);
    }
  }
  [[nodiscard]] const std::string& Link() const { return m_link; }

 private:
  std::string m_link;
  std::unique_ptr<RawPseudoTerminal> m_pty;
  int m_master = -1;
};

// A datagram socket of the test's own at `path`: the service manager's end of sd_notify, or
// the journal's native socket.
class DatagramReceiver {
 public:
  explicit DatagramReceiver(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  }
  ~DatagramReceiver() { ::close(m_fd); }
  DatagramReceiver(const DatagramReceiver&) = delete;
  DatagramReceiver& operator=(const DatagramReceiver&) = delete;

  // Every datagram received so far, in order.
  const std::vector<std::string>& All() {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
      if (n < 0) break;
      m_got.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return m_got;
  }
  // Waits for a datagram from `from` on for which `match` holds; its index, or -1.
  int WaitFor(const std::function<bool(const std::string&)>& match, std::size_t from = 0,
              std::chrono::milliseconds limit = kDeadline) {
    int found = -1;
    ::WaitFor(
        [&] {
          const auto& all = All();
          for (std::size_t i = from; i < all.size(); ++i) {
            if (match(all[i])) {
              found = static_cast<int>(i);
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }

 private:
  int m_fd = -1;
  std::vector<std::string> m_got;
};

// The STATUS= of one sd_notify message ("" when it has none).
std::string StatusOf(const std::string& message) {
  const std::size_t at = message.rfind("STATUS=", 0) == 0 ? 0 : message.find("\nSTATUS=");
  if (at == std::string::npos) return std::string();
  const std::size_t start = message.find('=', at) + 1;
  return message.substr(start, message.find('\n', start) - start);
}
bool HasLine(const std::string& message, const std::string& line) {
  return ("\n" + message + "\n").find("\n" + line + "\n") != std::string::npos;
}

// The fields of one entry of the journal's native protocol: "NAME=value\n", or for a value
// that holds a line feed "NAME\n", its length in 64 bits little-endian, the value and "\n".
std::map<std::string, std::string> JournalFieldsOf(const std::string& datagram) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < datagram.size()) {
    const std::size_t end = datagram.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = datagram.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
      at = end + 1;
      continue;
    }
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(datagram[end + 1 + i]);
    fields[line] = datagram.substr(end + 9, size);
    at = end + 9 + size + 1;
  }
  return fields;
}

// In a child before it runs the program: a mount namespace of its own (a user namespace too
// when it may not have one otherwise) where `replacement` stands in for /run/systemd, so the
// journal's socket is the test's, or none.
bool PrivateRunSystemd(const std::string& replacement) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + uid + " 1") ||
        !put("/proc/self/gid_map", "0 " + gid + " 1")) {
      return false;
    }
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(replacement.c_str(), "/run/systemd", nullptr, MS_BIND, nullptr) == 0;
}
// Whether a child can have such a view here.
bool CanHaveAPrivateRunSystemd(const std::string& replacement) {
  if (!fs::is_directory("/run/systemd")) return false;
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(PrivateRunSystemd(replacement) ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() : counter(dir / ("tty-" + std::to_string(::getpid()))) {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "home");
  }
  ~CaptureTest() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  void WriteProfile(const std::string& extra) {
    WriteFileBytes(dir / "QUORVIX.INI", "[Data]\nDir=" + DataDir() + "\n[Devices]\nCOM1=" +
                                            counter.Link() + "\n" + extra);
  }
  [[nodiscard]] std::string DataDir() const { return dir / "data/"; }

  void Start(const std::vector<std::string>& args = {"--quiet"}) {
    m_starts++;
    const std::string out = dir / ("out" + std::to_string(m_starts));
    const std::string err = dir / ("err" + std::to_string(m_starts));
    m_err = err;
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      UseTestFolders(dir / "QUORVIX.INI", dir / "home");
      for (const auto& [name, value] : m_env) ::setenv(name.c_str(), value.c_str(), 1);
      if (!m_runSystemd.empty() && !PrivateRunSystemd(m_runSystemd)) ::_exit(126);
      const int o = m_stdout >= 0 ? m_stdout : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      struct stat st {};
      if (m_bJournal && ::fstat(e, &st) == 0) {
        // As systemd names the stream it connects to standard error.
        ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
      }
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv;
      std::string program = m_program;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  // Starts quorvix-capture, or the desktop program offscreen with --online, and waits until it
  // is online (the desktop tells it in its log).
  void StartOnline(bool desktop) {
    if (!desktop) {
      Start();
      WaitOnline();
      return;
    }
    SetProgram(QUORVIX_DESKTOP);
    SetEnv("QT_QPA_PLATFORM", "offscreen");
    Start({"--online"});
    ASSERT_TRUE(WaitFor([&] { return !Log().empty(); })) << Err();
  }
  // An empty data folder, and none of the files an earlier stop saved beside the profile.
  void EmptyDataFolderAndSpills() {
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    for (const auto& entry : fs::directory_iterator(dir / "")) {
      if (entry.path().filename().string().rfind("QUORVIX-", 0) == 0) fs::remove(entry.path());
    }
  }
  // Waits until the program says it is online (the n-th time in this run).
  void WaitOnline(int times = 1) {
    ASSERT_TRUE(WaitFor([&] { return Count(ReadFileBytes(m_err), "Quorvix Monitor - Online") >= times; }))
        << ReadFileBytes(m_err);
  }
  // Sends the signal and waits for the exit; the exit status, or -1.
  int Stop(int sig = SIGTERM) {
    ::kill(m_pid, sig);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
    if (!ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int WaitExit() {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
    if (!ended) return Stop(SIGKILL) - 1000;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The files of a protocol folder ("05"), sorted.
  [[nodiscard]] std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(DataDir() + folder, ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The single file of a protocol folder, once it holds `size` bytes.
  std::string FiledBytes(const std::string& folder, std::size_t size) {
    std::string content;
    WaitFor([&] {
      const auto names = Files(folder);
      if (names.size() != 1) return false;
      content = ReadFileBytes(DataDir() + folder + "/" + names[0]);
      return content.size() >= size;
    });
    return content;
  }
  [[nodiscard]] std::vector<std::string> Log() const { return LogEntries(DataDir() + "QUORVIX.LOG"); }
  [[nodiscard]] std::string Profile() const { return ReadFileBytes(dir / "QUORVIX.INI"); }
  [[nodiscard]] std::string Err() const { return ReadFileBytes(m_err); }

  // For the next Start(): standard output on `fd` (the test keeps it) instead of a file, and
  // an environment variable more.
  void SetStdout(int fd) { m_stdout = fd; }
  void SetEnv(const std::string& name, const std::string& value) { m_env.emplace_back(name, value); }
  // Standard error is the journal's stream: JOURNAL_STREAM names its device and inode.
  void SetJournal() { m_bJournal = true; }
  // The program sees `folder` as /run/systemd (PrivateRunSystemd).
  void SetRunSystemd(const std::string& folder) { m_runSystemd = folder; }
  void Signal(int sig) const { ::kill(m_pid, sig); }
  // For the next Start(): another program (the desktop one).
  void SetProgram(const std::string& program) { m_program = program; }
  [[nodiscard]] pid_t Pid() const { return m_pid; }

  TempDir dir;
  Counter counter;

 private:
  int m_stdout = -1;
  std::vector<std::pair<std::string, std::string>> m_env;
  bool m_bJournal = false;
  std::string m_runSystemd;
  std::string m_program = QUORVIX_CAPTURE;
  pid_t m_pid = -1;
  int m_starts = 0;
  std::string m_err;
};

const std::string kFF(1, static_cast<char>(0xFF));

TEST_F(CaptureTest, FilesAPlainProtocolByteForByte) {
  WriteProfile("[Headers]\nHead0=Sample@Counts\n");  // '@' stands for a tab in the profile
  Start();
  WaitOnline();
  // A literal FF byte passes the line's error marking unchanged.
  const std::string protocol = "05,1,001,1,1523.40,2.56,887.10\r\n05,1,002,2,99" + kFF +
                               ",2.10,40.00\r\n05,EOP\r\n";
  counter.Print(protocol);
  const std::string expected = "Sample\tCounts\r\n" + protocol;
  EXPECT_TRUE(BytesEqual(expected, FiledBytes("05", expected.size())));
  ASSERT_EQ(Stop(), 0) << Err();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Started writing 05/" + names[0],
                                             "Finished writing 05/" + names[0], "Offline"}));
}

TEST_F(CaptureTest, AUtf8HeaderIsWrittenIntoThePlainFileAsUtf8) {
  WriteProfile("[Headers]\nHead0=Sample \xC3\xB6@Z\xC3\xA4hler\n");
  Start();
  WaitOnline();
  const std::string protocol = "05,1,001,1,100,2\r\n05,EOP\r\n";
  counter.Print(protocol);
  const std::string expected = "Sample \xC3\xB6\tZ\xC3\xA4hler\r\n" + protocol;
  EXPECT_TRUE(BytesEqual(expected, FiledBytes("05", expected.size())));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CaptureTest, FilesAnExcelProtocol) {
  WriteProfile("[OutputSettings]\nOut3=1\n");
  Start();
  WaitOnline();
  counter.Print("03,1,001,1,100,2\r\n03,,2\r\n03,EOP\r\n");
  const std::string expected = "03\t1\t001\t1\t100\t2\r03\t\t2\r03\tEOP\r";
  EXPECT_TRUE(BytesEqual(expected, FiledBytes("03", expected.size())));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CaptureTest, FilesAMultiCalcProtocolAndTwoLinesOfOneBurstAsTwoRecords) {
  WriteProfile("[OutputSettings]\nOut12=2\n");
  Start();
  WaitOnline();
  counter.Print("12,1,12,3,100,0\r\n12,1,12,3,100,0\r\n12,EOP\r\n");
  const std::string record = FromHex(
      "00 00 0C 00 00 00 00 00 00 00 C8 42 01 00 00 FF 00 00 C8 42 00 00 20 41 01 00 00 FF "
      "01 00 00 FF 00 00 00 00 03 00 00 00");
  EXPECT_TRUE(BytesEqual(record + record, FiledBytes("12", 80)));
  EXPECT_EQ(Stop(), 0);
}

// The audit journal of a run: start, online, the protocol started and finished with the
// SHA-256 that sha256sum gives for the filed file, offline and the stop, in a whole chain.
TEST_F(CaptureTest, TheAuditJournalRecordsTheRunAndSealsTheFiledProtocol) {
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string protocol = "05,1,001,1,1523.40,2.56,887.10\r\n05,EOP\r\n";
  counter.Print(protocol);
  ASSERT_TRUE(BytesEqual(protocol, FiledBytes("05", protocol.size())));
  ASSERT_TRUE(WaitFor([&] { return Log().size() >= 3; }));  // finished: the entry follows its seal
  ASSERT_EQ(Stop(), 0) << Err();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  const std::string filed = DataDir() + "05/" + names[0];

  std::vector<std::string> months;
  for (const auto& entry : fs::directory_iterator(DataDir() + "AUDIT")) {
    months.push_back(entry.path().string());
  }
  ASSERT_EQ(months.size(), 1u);
  PosixFileSystem files;
  std::vector<audit::Entry> entries;
  const audit::Check check = audit::Verify(files, months, &entries);
  ASSERT_TRUE(check.whole) << check.reason;
  std::vector<std::string> events;
  for (const audit::Entry& entry : entries) events.push_back(entry.event);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "online", "protocol-started",
                                              "protocol-finished", "offline", "stop"}));
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].program, "quorvix-capture");
  EXPECT_FALSE(entries[0].user.empty());
  EXPECT_EQ(entries[2].details, R"({"file":"05/)" + names[0] + R"(","format":0,"protocol":5})");

  std::string sum;
  FILE* pipe = ::popen(("sha256sum '" + filed + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[128] = {};
  if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) sum = std::string(buffer).substr(0, 64);
  ::pclose(pipe);
  ASSERT_EQ(sum.size(), 64u);
  EXPECT_EQ(entries[3].details, R"({"file":"05/)" + names[0] + R"(","protocol":5,"sha256":")" + sum +
                                    R"(","size":)" + std::to_string(protocol.size()) + "}");
  EXPECT_EQ(entries[5].details, R"({"exit":0})");
  const std::string program = QUORVIX_CAPTURE;
  EXPECT_EQ(std::system((program + " --verify-audit " + months[0] + " > /dev/null").c_str()), 0);
}

// Sealed protocols of every format: sha256sum -c accepts each seal in its folder, --verify
// says all is well, and one byte changed in a filed file makes it fail and name the file.
TEST_F(CaptureTest, EveryFiledProtocolIsSealedAndAChangedByteFailsTheCheck) {
  WriteProfile("[OutputSettings]\nOut3=1\nOut12=2\n[Output]\nChecksums=1\n");
  Start();
  WaitOnline();
  counter.Print("05,1,001,1,100,2\r\n05,EOP\r\n03,1,002,1,200,2\r\n03,EOP\r\n12,1,12,3,100,0\r\n12,EOP\r\n");
  ASSERT_TRUE(WaitFor([&] {
    return Files("05").size() == 2 && Files("03").size() == 2 && Files("12").size() == 2;
  })) << Err();
  ASSERT_EQ(Stop(), 0) << Err();
  EXPECT_NE(Profile().find("[Output]\nChecksums=1\n"), std::string::npos) << "kept as it was";
  const std::string program = QUORVIX_CAPTURE;
  for (const char* folder : {"05", "03", "12"}) {
    const auto names = Files(folder);
    ASSERT_EQ(names[1], names[0] + ".sha256");
    const std::string check = "cd '" + DataDir() + folder + "' && sha256sum --quiet -c " + names[1];
    EXPECT_EQ(std::system(check.c_str()), 0) << folder;
  }
  const std::string listing = (dir / "verify.txt");
  const std::string verify = program + " --verify '" + DataDir() + "' > '" + listing + "'";
  int status = std::system(verify.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFileBytes(listing);

  const std::string changed = DataDir() + "03/" + Files("03")[0];
  std::string bytes = ReadFileBytes(changed);
  bytes[3] = '2';
  WriteFileBytes(changed, bytes);
  const std::string unsealed = DataDir() + "05/05999999.TXT";
  WriteFileBytes(unsealed, "05,1\r\n");
  status = std::system(verify.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string out = ReadFileBytes(listing);
  EXPECT_NE(out.find("03/" + Files("03")[0] + ": changed since sealed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("05/05999999.TXT: no seal\n"), std::string::npos) << out;

  // Only a missing seal: not all good either, status 1, the file listed.
  WriteFileBytes(changed, ReadFileBytes(changed).replace(3, 1, "1"));
  status = std::system(verify.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ReadFileBytes(listing);
  EXPECT_NE(ReadFileBytes(listing).find("05/05999999.TXT: no seal\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(listing).find("changed since sealed"), std::string::npos);
}

// The file of a protocol still being filed has no seal yet: --verify takes it from the profile's
// power-fail keys and does not count it; without that profile it is a file without a seal.
TEST_F(CaptureTest, TheFileBeingFiledIsNotDueForASealYet) {
  WriteProfile("[Output]\nChecksums=1\n");
  Start();
  WaitOnline();
  counter.Print("05,1,001,1,100,2\r\n05,EOP\r\n03,1,002,1,200,2\r\n");
  ASSERT_TRUE(WaitFor([&] { return Files("05").size() == 2 && Files("03").size() == 1; })) << Err();
  ASSERT_TRUE(WaitFor([&] { return Profile().find("Recover=1") != std::string::npos; })) << Profile();
  const std::string program = QUORVIX_CAPTURE;
  const std::string listing = (dir / "verify.txt");
  const auto verify = [&](const std::string& profile) {
    const int status = std::system(("QUORVIX_PROFILE='" + profile + "' " + program + " --verify '" +
                                    DataDir() + "' > '" + listing + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(verify(dir / "QUORVIX.INI"), 0) << ReadFileBytes(listing);
  EXPECT_NE(ReadFileBytes(listing).find("03/" + Files("03")[0] + ": being filed, not sealed yet\n"),
            std::string::npos)
      << ReadFileBytes(listing);
  EXPECT_EQ(verify(dir / "none.ini"), 1) << ReadFileBytes(listing);
  EXPECT_NE(ReadFileBytes(listing).find("03/" + Files("03")[0] + ": no seal\n"), std::string::npos)
      << ReadFileBytes(listing);
  counter.Print("03,EOP\r\n");
  ASSERT_TRUE(WaitFor([&] { return Files("03").size() == 2; })) << Err();
  EXPECT_EQ(verify(dir / "none.ini"), 0) << ReadFileBytes(listing);
  EXPECT_EQ(Stop(), 0) << Err();
}

TEST_F(CaptureTest, TwoProtocolsInARowGoIntoTheirOwnFiles) {
  WriteProfile("[OutputSettings]\nOut3=0\n");
  Start();
  WaitOnline();
  const std::string first = "05,1,001,1,100,2\r\n05,EOP\r\n";
  const std::string second = "03,1,002,1,200,2\r\n03,EOP\r\n";
  counter.Print(first + second);  // both in one burst
  EXPECT_TRUE(BytesEqual(first, FiledBytes("05", first.size())));
  EXPECT_TRUE(BytesEqual(second, FiledBytes("03", second.size())));
  EXPECT_EQ(Stop(), 0);
  const auto log = Log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[3].substr(0, 19), "Started writing 03/");
}

// The metrics file follows the run: online, each line and each protocol by its format as they
// come, and the last write at the stop says the program is down.
TEST_F(CaptureTest, TheMetricsFileCountsLinesAndProtocolsAndTheStopWritesUpZero) {
  const std::string metrics = dir / "quorvix-lab1.prom";
  const std::string fromProfile = dir / "profile.prom";
  WriteProfile("[OutputSettings]\nOut3=2\n[Watch]\nMetrics=" + fromProfile + "\n");
  Start({"--quiet", "--metrics", metrics});
  WaitOnline();
  auto has = [&](const std::string& sample) {
    return ReadFileBytes(metrics).find("\n" + sample + "\n") != std::string::npos;
  };
  EXPECT_TRUE(WaitFor([&] { return has("quorvix_online{counter=\"lab1\"} 1"); })) << ReadFileBytes(metrics);
  EXPECT_TRUE(has("quorvix_up{counter=\"lab1\"} 1"));
  EXPECT_TRUE(has("quorvix_lines_received_total{counter=\"lab1\"} 0"));

  counter.Print("05,1,001,1,100,2\r\n05,1,002,2,200,2\r\n05,EOP\r\n");
  EXPECT_TRUE(WaitFor([&] { return has("quorvix_lines_received_total{counter=\"lab1\"} 3"); }))
      << ReadFileBytes(metrics);
  EXPECT_TRUE(WaitFor([&] { return has("quorvix_protocols_filed_total{counter=\"lab1\",format=\"plain\"} 1"); }));
  counter.Print("03,1,12,3,100,0\r\n03,EOP\r\n");
  EXPECT_TRUE(WaitFor([&] { return has("quorvix_protocols_filed_total{counter=\"lab1\",format=\"multicalc\"} 1"); }))
      << ReadFileBytes(metrics);
  EXPECT_TRUE(has("quorvix_lines_received_total{counter=\"lab1\"} 5"));
  EXPECT_FALSE(has("quorvix_last_line_timestamp_seconds{counter=\"lab1\"} 0"));

  ASSERT_EQ(Stop(), 0) << Err();
  EXPECT_TRUE(has("quorvix_up{counter=\"lab1\"} 0")) << ReadFileBytes(metrics);
  EXPECT_TRUE(has("quorvix_online{counter=\"lab1\"} 0"));
  EXPECT_TRUE(has("quorvix_lines_received_total{counter=\"lab1\"} 5"));
  // The option wins over the profile; no temporary file is left.
  EXPECT_FALSE(FileExists(fromProfile));
  for (const std::string& name : NamesIn(dir.Path())) EXPECT_EQ(name.find(".prom.tmp"), std::string::npos) << name;
  if (std::system("command -v promtool > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("promtool check metrics < '" + metrics + "'").c_str()), 0);
  }
}

TEST_F(CaptureTest, WithoutTheOptionTheProfileNamesTheMetricsFile) {
  const std::string metrics = dir / "lab2.prom";
  WriteProfile("[Watch]\nMetrics=" + metrics + "\n");
  Start();
  WaitOnline();
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(metrics).find("\nquorvix_online{counter=\"lab2\"} 1\n") != std::string::npos; }))
      << ReadFileBytes(metrics);
  ASSERT_EQ(Stop(), 0) << Err();
  EXPECT_NE(ReadFileBytes(metrics).find("\nquorvix_up{counter=\"lab2\"} 0\n"), std::string::npos);
}

TEST_F(CaptureTest, ALineLongerThan256CharactersIsFiledWhole) {
  WriteProfile("");
  Start();
  WaitOnline();
  std::string line = "05,1,";
  for (int i = 0; line.size() < 700; ++i) line += std::to_string(i) + ",";
  const std::string protocol = line + "\r\n05,EOP\r\n";
  counter.Print(protocol);
  EXPECT_TRUE(BytesEqual(protocol, FiledBytes("05", protocol.size())));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(CaptureTest, EchoesTheDisplayedLines) {
  WriteProfile("");
  Start({});
  WaitOnline();
  counter.Print("05,1,001\r\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(dir / "out1").find("05\t1\t001") != std::string::npos; }));
  EXPECT_EQ(Stop(SIGINT), 0);
}

TEST_F(CaptureTest, SigtermInMidProtocolGoesOfflineResetsTheKeysAndWritesTheProfile) {
  WriteProfile("");
  Start();
  WaitOnline();
  counter.Print("05,1,001,1,100,2\r\n");
  FiledBytes("05", 18);
  ASSERT_NE(Profile().find("Recover=1"), std::string::npos);
  EXPECT_EQ(Stop(SIGTERM), 0);
  // The keys reset in place, every setting written behind what the profile held.
  const std::string expected =
      "[Data]\nDir=" + DataDir() + "\n[Devices]\nCOM1=" + counter.Link() +
      "\n\n[PowRec]\nLastFile=" + (dir / "home/RECOVER.TXT") +
      "\nRecover=0\n\n[COMSettings]\nBaud=2\nParity=1\nStopbits=0\nDatabits=0\nPort=0\n"
      "\n[OutputSettings]\nOut1=0\nOut2=0\nOut3=0\nOut4=0\nOut5=0\nOut6=0\nOut7=0\nOut8=0\n"
      "Out9=0\nOut10=0\nOut11=0\nOut12=0\nOut13=0\nOut14=0\nOut15=0\nTerm0=0\nTerm1=0\n"
      "Term2=0\nTerm3=0\n\n[Headers]\nHead0=\nHead1=\nHead2=\nHead3=\n"
      "\n[LogOptions]\nOutErrors=1\nComErrors=1\nOnline=1\nPowerfail=1\nProtocol=1\nConvert=1\n"
      "LimitLog=1\nLimitNumber=100\n";
  EXPECT_TRUE(BytesEqual(expected, Profile())) << Profile();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Started writing 05/" + names[0], "Offline"}));
}

TEST_F(CaptureTest, SigtermWhileTheDeviceIsLostEndsCleanly) {
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string first = "05,1,001,1,100,2\r\n05,1,002";  // the last line unfinished
  counter.Print(first);
  FiledBytes("05", 18);
  counter.Vanish();
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "Device lost") >= 1; })) << Err();
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  EXPECT_TRUE(BytesEqual(first + "\r\n", FiledBytes("05", first.size() + 2)))
      << "what came before the loss is filed, the unfinished line as a line of its own";
  EXPECT_NE(Profile().find("Recover=0"), std::string::npos) << Profile();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Started writing 05/" + names[0], "Offline"}))
      << "one Offline: the one of the loss";
}

TEST_F(CaptureTest, SigtermWhileThePortIsRetriedEndsCleanly) {
  WriteProfile("");
  counter.Vanish();
  Start();
  ASSERT_TRUE(WaitFor([&] { return Err().find("Close or disconnect") != std::string::npos; }));
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  EXPECT_EQ(Log(), std::vector<std::string>{}) << "never online: nothing to log";
  EXPECT_NE(Profile().find("[COMSettings]"), std::string::npos) << "the profile is written";
}

TEST_F(CaptureTest, AfterAKillInMidProtocolTheRestartResumesTheFile) {
  WriteProfile("[Headers]\nHead0=H\n");
  Start();
  WaitOnline();
  const std::string before = "05,1,001,1,100,2\r\n";
  counter.Print(before);
  const std::string filed = FiledBytes("05", 3 + before.size());
  ASSERT_TRUE(BytesEqual("H\r\n" + before, filed));
  EXPECT_EQ(Stop(SIGKILL), 128 + SIGKILL);
  ASSERT_NE(Profile().find("Recover=1"), std::string::npos);

  Start();  // resumes by itself
  WaitOnline();
  const std::string after = "05,1,002,2,200,2\r\n05,EOP\r\n";
  counter.Print(after);
  const std::string expected = "H\r\n" + before + "POWERFAIL RECOVERY\tH\r\n" + after;
  EXPECT_TRUE(BytesEqual(expected, FiledBytes("05", expected.size())));
  EXPECT_EQ(Stop(), 0);
  const auto log = Log();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[2], "Powerfail recovery");
  EXPECT_EQ(log[3], "Online");
  EXPECT_EQ(Files("05").size(), 1u);
  EXPECT_NE(Profile().find("Recover=0"), std::string::npos);
}

TEST_F(CaptureTest, ADeviceThatVanishesIsReopenedAndTheProtocolContinues) {
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string first = "05,1,001,1,100,2\r\n";
  counter.Print(first);
  FiledBytes("05", first.size());
  counter.Vanish();
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "Device lost") >= 1; })) << Err();
  EXPECT_NE(Profile().find("Recover=1"), std::string::npos) << "the keys stay while it is gone";
  counter.Appear();
  WaitOnline(2);
  const std::string rest = "05,1,002,2,200,2\r\n05,EOP\r\n";
  counter.Print(rest);
  EXPECT_TRUE(BytesEqual(first + rest, FiledBytes("05", first.size() + rest.size())));
  EXPECT_EQ(Stop(), 0);
  const auto log = Log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[2], "Offline");
  EXPECT_EQ(log[3], "Online");
  EXPECT_EQ(log.back(), "Offline");
}

TEST_F(CaptureTest, AfterAReconnectAnotherProtocolGetsItsOwnFile) {
  WriteProfile("[OutputSettings]\nOut3=1\nOut5=1\n");
  Start();
  WaitOnline();
  counter.Print("03,1,001,1,100,2\r\n03,");  // the counter stops in mid-line
  FiledBytes("03", 17);
  counter.Vanish();
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "Device lost") >= 1; })) << Err();
  counter.Appear();
  WaitOnline(2);
  counter.Print("05,1,001,1,300,2\r\n05,EOP\r\n");  // restarted with another protocol
  const std::string file05 = "05\t1\t001\t1\t300\t2\r05\tEOP\r";
  EXPECT_TRUE(BytesEqual(file05, FiledBytes("05", file05.size())));
  EXPECT_EQ(Stop(), 0) << Err();
  EXPECT_TRUE(BytesEqual("03\t1\t001\t1\t100\t2\r03\t\r", FiledBytes("03", 1)));
  const auto names03 = Files("03");
  const auto names05 = Files("05");
  ASSERT_EQ(names03.size(), 1u);
  ASSERT_EQ(names05.size(), 1u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Started writing 03/" + names03[0],
                                             "Offline", "Online",
                                             "Finished writing 03/" + names03[0],
                                             "Started writing 05/" + names05[0],
                                             "Finished writing 05/" + names05[0], "Offline"}));
}

TEST_F(CaptureTest, SettingsThatCannotBeUsedEndWithStatus2) {
  WriteProfile("[COMSettings]\nBaud=7\n");
  Start();
  EXPECT_EQ(WaitExit(), 2);
  EXPECT_NE(Err().find("Check the COM settings."), std::string::npos);
  EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST_F(CaptureTest, AMissingDeviceIsRetriedUntilItAppears) {
  WriteProfile("");
  counter.Vanish();
  Start();
  ASSERT_TRUE(WaitFor([&] { return Err().find("Close or disconnect") != std::string::npos; }));
  counter.Appear();
  WaitOnline();
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Offline"}));
}

// A protocol of `lines` result lines and its end, about 40 bytes a line.
std::string LongProtocol(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "05,1," + std::to_string(100000 + i) + ",1,1523.40,2.56,887.10\r\n";
  return text + "05,EOP\r\n";
}

// The echo never holds up the filing: a reader that stops reading (a full pipe, a terminal
// stopped with Ctrl-S) costs the echo, and SIGTERM still ends the program cleanly.
TEST_F(CaptureTest, AnEchoNobodyReadsNeverHoldsUpTheFiling) {
  struct Case {
    const char* name;
    bool terminal;
  };
  for (const Case c : {Case{"pipe", false}, Case{"terminal", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DataDir());
    fs::create_directories(DataDir());
    int readEnd = -1;
    int writeEnd = -1;
    if (c.terminal) {
      readEnd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(readEnd, 0);
      ASSERT_EQ(::grantpt(readEnd), 0);
      ASSERT_EQ(::unlockpt(readEnd), 0);
      writeEnd = ::open(::ptsname(readEnd), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      readEnd = fds[0];
      writeEnd = fds[1];
    }
    ASSERT_GE(writeEnd, 0);
    WriteProfile("");
    SetStdout(writeEnd);
    Start({});
    WaitOnline();
    const std::string protocol = LongProtocol(8000);  // 340 KB: more than pipe and hold take
    counter.Print(protocol);
    EXPECT_TRUE(BytesEqual(protocol, FiledBytes("05", protocol.size())));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Stop(SIGTERM), 0) << Err();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_NE(Err().find("standard output does not keep up"), std::string::npos) << Err();
    const auto names = Files("05");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Started writing 05/" + names[0],
                                               "Finished writing 05/" + names[0], "Offline"}));
    ::close(writeEnd);
    ::close(readEnd);
  }
}

// `quorvix-capture | head -n3`: the reader goes in mid-protocol; only the echo ends.
TEST_F(CaptureTest, AClosedEchoEndsOnlyTheEcho) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  WriteProfile("");
  SetStdout(fds[1]);
  Start({});
  ::close(fds[1]);
  WaitOnline();
  const std::string first = "05,1,001,1,100,2\r\n";
  counter.Print(first);
  char echoed[64] = {};
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 15000), 1);
  ASSERT_GT(::read(fds[0], echoed, sizeof echoed - 1), 0);
  EXPECT_STREQ(echoed, "05\t1\t001\t1\t100\t2\n");
  ::close(fds[0]);
  const std::string rest = LongProtocol(100);
  counter.Print(rest);
  EXPECT_TRUE(BytesEqual(first + rest, FiledBytes("05", first.size() + rest.size())));
  EXPECT_EQ(Stop(SIGTERM), 0) << "no SIGPIPE death";
  EXPECT_NE(Err().find("quorvix-capture: standard output was closed: the echo stops, the filing goes on\n"),
            std::string::npos)
      << Err();
  ASSERT_EQ(Files("05").size(), 1u);
  EXPECT_EQ(Log().back(), "Offline");
}

TEST_F(CaptureTest, UnderTheJournalEveryStandardErrorLineCarriesItsPriority) {
  // A journal that takes no entry (its socket is not there): the messages go to standard
  // error. On a host whose journal runs, the program is shown a /run/systemd without it.
  fs::create_directories(dir / "no-journal");
  if (CanHaveAPrivateRunSystemd(dir / "no-journal")) {
    SetRunSystemd(dir / "no-journal");
  } else if (fs::exists("/run/systemd/journal/socket")) {
    GTEST_SKIP() << "the journal runs here and no private mount namespace can hide it";
  }
  WriteProfile("");
  counter.Vanish();
  SetJournal();
  Start();
  ASSERT_TRUE(WaitFor([&] { return Err().find("Close or disconnect") != std::string::npos; }));
  counter.Appear();
  WaitOnline();
  counter.Print("05,1,001,1,100,2\r\n");
  FiledBytes("05", 18);
  EXPECT_EQ(Stop(), 0);
  const std::string err = Err();
  EXPECT_NE(err.find("<6>quorvix-capture: Quorvix Monitor - Offline\n"), std::string::npos) << err;
  EXPECT_NE(err.find("<3>quorvix-capture: COM port could not be initialized."), std::string::npos) << err;
  EXPECT_NE(err.find("(retrying every second)\n<3>quorvix-capture: Device: " + counter.Link() +
                     "\n<3>quorvix-capture: Reason: it does not exist (No such file or directory).\n"),
            std::string::npos)
      << "the device path tried and the reason follow the message: " << err;
  EXPECT_NE(err.find("<6>quorvix-capture: Quorvix Monitor - Online\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("protocol 05"), std::string::npos) << "--quiet: no file and protocol lines";
  for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    const std::string start = err.substr(at, 3);
    EXPECT_TRUE(start == "<3>" || start == "<4>" || start == "<6>") << err.substr(at, 60);
  }
}

TEST_F(CaptureTest, TheFileAndProtocolAreToldInWordsAndEachSampleOnlyWhenVerbose) {
  for (const char* option : {"", "--verbose"}) {
    SCOPED_TRACE(option);
    fs::remove_all(DataDir());
    fs::create_directories(DataDir());
    WriteProfile("");
    Start(*option != '\0' ? std::vector<std::string>{option} : std::vector<std::string>{});
    WaitOnline();
    counter.Print("05,1,001,1,100,2\r\n05,1,002,1,100,2\r\n05,EOP\r\n");
    FiledBytes("05", 44);
    EXPECT_EQ(Stop(), 0);
    const auto names = Files("05");
    ASSERT_EQ(names.size(), 1u);
    const std::string err = Err();
    EXPECT_EQ(Count(err, "quorvix-capture: protocol 05: filing into " + names[0] + "\n"), 1) << err;
    EXPECT_EQ(err.find("[1]"), std::string::npos) << "no pane numbers";
    const int samples = *option != '\0' ? 1 : 0;
    EXPECT_EQ(Count(err, "quorvix-capture: sample 001\n"), samples) << err;
    EXPECT_EQ(Count(err, "quorvix-capture: sample 002\n"), samples) << err;
  }
}

// A count that is no whole number above zero is refused at once (with --repeat it used to
// spin for ever, deaf to SIGTERM).
TEST(CounterSimCommandLine, RefusesCountsThatAreNoWholeNumberAboveZero) {
  const std::string program = QUORVIX_COUNTER_SIM;
  for (const char* args : {"--protocols 0 --repeat", "--protocols abc --repeat", "--protocols -3",
                           "--protocols 2x", "--sets 0", "--baud fast", "--pause -1", "--samples 0",
                           "--stall -1", "--stall soon"}) {
    const int status = std::system((program + " " + args + " > /dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 64) << args;
  }
}

TEST(CaptureCommandLine, HelpAndVersion) {
  const std::string program = QUORVIX_CAPTURE;
  EXPECT_EQ(std::system((program + " --help > /dev/null").c_str()), 0);
  EXPECT_EQ(std::system((program + " --version > /dev/null").c_str()), 0);
  const int status = std::system((program + " --verify > /dev/null 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64);
}

// The data directory on a small tmpfs of its own, so that a test can fill it or remount it
// read-only. Needs the right to mount (CI runs as root); elsewhere the test skips.
class SmallDisk {
 public:
  explicit SmallDisk(std::string path) : m_path(std::move(path)) {
    m_bMounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
    if (!m_bMounted) m_strError = std::strerror(errno);
  }
  ~SmallDisk() {
    if (m_bMounted) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  [[nodiscard]] bool Mounted() const { return m_bMounted; }
  [[nodiscard]] const std::string& Error() const { return m_strError; }
  // Fills the disk to the last byte with a file of its own.
  void Fill() {
    const std::string filler = m_path + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  void Free() { ::unlink((m_path + "/filler").c_str()); }
  // A read-only remount fails (EBUSY) while the program still holds a file open for writing,
  // between a flush's write and its close: tried again for a while, as an administrator would.
  [[nodiscard]] bool Remount(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    for (int tries = 0; tries < 400; ++tries) {
      if (::mount("tmpfs", m_path.c_str(), "tmpfs", flags, "size=256k") == 0) return true;
      if (errno != EBUSY) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::string m_path;
  bool m_bMounted = false;
  std::string m_strError;
};

// Numbered result lines of protocol 05.
std::string NumberedLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += "05,1," + std::to_string(1000 + i) + ",1,100,2\r\n";
  }
  return text;
}

TEST_F(CaptureTest, ADiskFilledAndFreedInMidProtocolLosesNoLine) {
  SmallDisk disk(dir / "data");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
  WriteProfile("[Raw]\nOn=0\n");  // the protocol file alone on the full disk
  Start();
  WaitOnline();
  const std::string before = NumberedLines(0, 5);
  counter.Print(before);
  FiledBytes("05", before.size());
  disk.Fill();
  // More than a page: the last page of the file has room of its own.
  const std::string during = NumberedLines(5, 400);
  counter.Print(during);
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "fault: Output error in ") >= 1; })) << Err();
  disk.Free();
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "fault over") >= 1; })) << Err();
  const std::string after = NumberedLines(405, 5) + "05,EOP\r\n";
  counter.Print(after);
  const std::string all = before + during + after;
  EXPECT_TRUE(BytesEqual(all, FiledBytes("05", all.size()))) << "every line, whole, once, in order";
  EXPECT_EQ(Stop(), 0) << Err();
  EXPECT_EQ(Count(Err(), "fault: "), 1) << "one line when it began, not one per line\n" << Err();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  const std::string name = "05/" + names[0];
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Started writing " + name,
                                             "Output error in " + name,
                                             "Output resumed in " + name,
                                             "Finished writing " + name, "Offline"}));
}

// The metrics, on a disk of their own, tell the monitoring that lines wait while the data's

// The files beside the profile whose names begin with `prefix` and end with `suffix`.
std::vector<std::string> FilesBeside(const std::string& folder, const std::string& prefix,
                                     const std::string& suffix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A lock file of the system's lock folders that names process `pid`.
bool HoldsALockFile(pid_t pid) {
  for (const char* folder : {"/run/lock", "/var/lock"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string text = ReadFileBytes(entry.path().string());
      if (std::atol(text.c_str()) == pid) return true;
    }
  }
  return false;
}

// The desktop program ends on SIGTERM as on a session's end: offline, the profile written, the
// port's lock given back; with the disk full, what waits (lines and log entries) goes beside
// the profile and the log there says where the lines went.
TEST_F(CaptureTest, TheDesktopProgramEndsOnSigtermAsOnASessionsEnd) {
  WriteProfile("");
  SetProgram(QUORVIX_DESKTOP);
  SetEnv("QT_QPA_PLATFORM", "offscreen");
  Start({"--online"});
  const pid_t pid = Pid();
  ASSERT_TRUE(WaitFor([&] { return !Log().empty(); })) << Err();
  counter.Print("05,1,001,1,100,2\r\n");
  FiledBytes("05", 18);
  ASSERT_NE(Profile().find("Recover=1"), std::string::npos);
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Online", "Started writing 05/" + names[0], "Offline"}));
  EXPECT_NE(Profile().find("Recover=0"), std::string::npos) << Profile();
  EXPECT_FALSE(HoldsALockFile(pid));
}

TEST_F(CaptureTest, OnSigtermWhatWaitsForAFullDiskIsSavedBesideTheProfileByEitherProgram) {
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "quorvix" : "quorvix-capture");
    EmptyDataFolderAndSpills();
    SmallDisk disk(dir / "data");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
    WriteProfile("[Raw]\nOn=0\n");  // the lines' own spill; the archive's is a test of its own
    StartOnline(desktop);
    if (HasFatalFailure()) return;
    const std::string before = NumberedLines(0, 3);
    counter.Print(before);
    FiledBytes("05", before.size());
    disk.Fill();
    // More than a page: the last page of the file has room of its own.
    const std::string during = NumberedLines(3, 400);
    counter.Print(during);
    // The count of waiting lines beside the profile comes to what waits.
    std::size_t waiting = 0;
    ASSERT_TRUE(WaitFor([&] {
      waiting = static_cast<std::size_t>(std::atol(ReadFileBytes(dir / "QUORVIX.WAITING").c_str()));
      const auto names = Files("05");
      const int filed = names.size() == 1 ? Count(ReadFileBytes(DataDir() + "05/" + names[0]), "\r\n") : -1;
      return waiting > 0 && static_cast<int>(waiting) + filed == 403;
    })) << Err();
    EXPECT_EQ(Stop(SIGTERM), 0) << Err();
    EXPECT_FALSE(fs::exists(dir / "QUORVIX.WAITING"));
    const auto names = Files("05");
    ASSERT_EQ(names.size(), 1u);
    const auto saved = FilesBeside(dir / "", "QUORVIX-", "-05-" + names[0]);
    ASSERT_EQ(saved.size(), 1u);
    const std::string all = before + during;
    const std::string filed = ReadFileBytes(DataDir() + "05/" + names[0]);
    EXPECT_TRUE(BytesEqual(all, filed + ReadFileBytes(dir / saved[0])))
        << "every line in the file or beside the profile, whole, once, in order";
    // The log is on the full disk too: what it could not take went beside the profile.
    std::vector<std::string> entries = Log();
    const auto logs = FilesBeside(dir / "", "QUORVIX-", "-QUORVIX.LOG");
    ASSERT_LE(logs.size(), 1u);
    for (const std::string& log : logs) {
      const auto more = LogEntries(dir / log);
      entries.insert(entries.end(), more.begin(), more.end());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Online", "Started writing 05/" + names[0],
                                                 "Output error in 05/" + names[0], "Offline",
                                                 "Output saved in " + saved[0]}));
    SetProgram(QUORVIX_CAPTURE);
  }
}

// disk is full, how many, and that it is over.
TEST_F(CaptureTest, TheMetricsShowTheOutputStalledWhileTheDiskIsFull) {
  SmallDisk disk(dir / "data");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
  const std::string metrics = dir / "quorvix-lab1.prom";
  auto sample = [&](const std::string& name) {
    const std::string text = ReadFileBytes(metrics);
    const std::string key = "\n" + name + "{counter=\"lab1\"} ";
    const std::size_t at = text.find(key);
    return at == std::string::npos ? std::string("?")
                                   : text.substr(at + key.size(), text.find('\n', at + 1) - at - key.size());
  };
  WriteProfile("[Raw]\nOn=0\n");  // the protocol file alone on the full disk
  Start({"--quiet", "--metrics", metrics});
  WaitOnline();
  const std::string before = NumberedLines(0, 5);
  counter.Print(before);
  FiledBytes("05", before.size());
  disk.Fill();
  counter.Print(NumberedLines(5, 400));
  // What the last page of the file had room for is written; every other line waits.
  auto waiting = [&] {
    const auto names = Files("05");
    const std::string filed = names.size() == 1 ? ReadFileBytes(DataDir() + "05/" + names[0]) : "";
    return std::to_string(405 - Count(filed, "\r\n"));
  };
  EXPECT_TRUE(WaitFor([&] {
    return sample("quorvix_output_stalled") == "1" && sample("quorvix_lines_received_total") == "405" &&
           sample("quorvix_output_waiting_lines") == waiting();
  })) << ReadFileBytes(metrics) << waiting() << Err();
  EXPECT_NE(sample("quorvix_output_waiting_lines"), "0");
  EXPECT_EQ(sample("quorvix_output_faults_total"), "1");
  disk.Free();
  EXPECT_TRUE(WaitFor([&] { return sample("quorvix_output_stalled") == "0"; })) << ReadFileBytes(metrics);
  EXPECT_EQ(sample("quorvix_output_waiting_lines"), "0");
  EXPECT_EQ(sample("quorvix_output_lost_lines_total"), "0");
  EXPECT_EQ(Stop(), 0) << Err();
}

TEST_F(CaptureTest, ADiskRemountedReadOnlyHoldsTheRunningAndTheNextProtocolUntilItIsWritable) {
  SmallDisk disk(dir / "data");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string first = NumberedLines(0, 3);
  counter.Print(first);
  FiledBytes("05", first.size());
  ASSERT_TRUE(disk.Remount(true)) << std::strerror(errno);
  const std::string rest = NumberedLines(3, 10) + "05,EOP\r\n";
  const std::string next = NumberedLines(100, 4) + "05,EOP\r\n";
  counter.Print(rest + next);
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "fault: Output error in ") >= 1; })) << Err();
  ASSERT_TRUE(disk.Remount(false)) << std::strerror(errno);
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "fault over") >= 1; })) << Err();
  EXPECT_EQ(Stop(), 0) << Err();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(BytesEqual(first + rest, ReadFileBytes(DataDir() + "05/" + names[0])));
  EXPECT_TRUE(BytesEqual(next, ReadFileBytes(DataDir() + "05/" + names[1])));
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Output error in 05/" + names[0]), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Output resumed in 05/" + names[0]), 1);
}

// The test plays systemd: its datagram socket is NOTIFY_SOCKET, and the watchdog is set to one
// second, so the program pings every half second.
class ServiceTest : public CaptureTest {
 protected:
  ServiceTest() : manager(dir / "notify") {
    SetEnv("NOTIFY_SOCKET", dir / "notify");
    SetEnv("WATCHDOG_USEC", "1000000");
  }
  // The STATUS= texts told so far, in order.
  std::vector<std::string> Statuses() {
    std::vector<std::string> texts;
    for (const std::string& message : manager.All()) {
      if (const std::string text = StatusOf(message); !text.empty()) texts.push_back(text);
    }
    return texts;
  }
  int WaitStatus(const std::function<bool(const std::string&)>& match, std::size_t from = 0) {
    return manager.WaitFor([&](const std::string& m) { return !StatusOf(m).empty() && match(StatusOf(m)); }, from);
  }
  static std::function<bool(const std::string&)> Has(const std::string& part) {
    return [part](const std::string& text) { return text.find(part) != std::string::npos; };
  }
  [[nodiscard]] std::size_t Watchdogs() {
    const auto& all = manager.All();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const std::string& m) { return HasLine(m, "WATCHDOG=1"); }));
  }

  DatagramReceiver manager;
};

TEST_F(ServiceTest, ReadyOnlineStatusThroughAProtocolAndADeviceLostWatchdogAndStopping) {
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string online = "online " + counter.Link() + " ";
  const int ready = manager.WaitFor([](const std::string& m) { return HasLine(m, "READY=1"); });
  ASSERT_GE(ready, 0) << "no READY=1";
  EXPECT_EQ(StatusOf(manager.All()[static_cast<std::size_t>(ready)]).rfind(online, 0), 0u)
      << "READY=1 comes with the status online: " << manager.All()[static_cast<std::size_t>(ready)];

  counter.Print("05,1,001,1,100,2\r\n");
  const int filing = WaitStatus(Has("; protocol 05 into "));
  ASSERT_GE(filing, 0) << ::testing::PrintToString(Statuses());
  const std::string during = StatusOf(manager.All()[static_cast<std::size_t>(filing)]);
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(during.find("; protocol 05 into " + names[0] + "; last line "), std::string::npos) << during;

  // Fifty lines in one write are not fifty STATUS messages: one per turn of the event loop.
  const std::size_t before = Statuses().size();
  std::string lines;
  for (int i = 2; i < 52; ++i) lines += "05,1," + std::to_string(100 + i) + ",1,100,2\r\n";
  counter.Print(lines);
  FiledBytes("05", 18 + lines.size());
  counter.Print("05,EOP\r\n");
  ASSERT_GE(WaitStatus(Has("; protocol 05 filed into " + names[0])), 0) << ::testing::PrintToString(Statuses());
  EXPECT_LT(Statuses().size() - before, 12u) << ::testing::PrintToString(Statuses());

  counter.Vanish();
  const int lost = WaitStatus(Has("device lost " + counter.Link() + " "));
  ASSERT_GE(lost, 0) << ::testing::PrintToString(Statuses());
  counter.Appear();
  ASSERT_GE(WaitStatus([&](const std::string& t) { return t.rfind(online, 0) == 0; }, static_cast<std::size_t>(lost)), 0)
      << ::testing::PrintToString(Statuses());
  EXPECT_EQ(std::count_if(manager.All().begin(), manager.All().end(), [](const std::string& m) { return HasLine(m, "READY=1"); }), 1);

  // Every half second from the event loop, none while stopped: in three seconds six are due,
  // of which one may fall on the edge of the window.
  const std::size_t pinged = Watchdogs();
  std::this_thread::sleep_for(3s);
  EXPECT_GE(Watchdogs() - pinged, 5u);
  Signal(SIGSTOP);
  std::this_thread::sleep_for(200ms);
  const std::size_t stopped = Watchdogs();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Watchdogs(), stopped) << "a stopped program pings";
  Signal(SIGCONT);
  EXPECT_GE(manager.WaitFor([](const std::string& m) { return HasLine(m, "WATCHDOG=1"); }, manager.All().size()), 0);

  EXPECT_EQ(Stop(), 0) << Err();
  const auto& all = manager.All();
  const auto stopping = std::find_if(all.begin(), all.end(), [](const std::string& m) { return HasLine(m, "STOPPING=1"); });
  ASSERT_NE(stopping, all.end());
  EXPECT_EQ(StatusOf(*stopping), "stopping");

  // The states in the order they came.
  const std::vector<std::function<bool(const std::string&)>> order = {
      [&](const std::string& t) { return t.rfind(online, 0) == 0 && t.find("protocol") == std::string::npos; },
      Has("; protocol 05 into "),
      Has("; protocol 05 filed into "),
      Has("device lost "),
      [&](const std::string& t) { return t.rfind(online, 0) == 0 && t.find("; protocol 05 filed into ") != std::string::npos; },
      [](const std::string& t) { return t == "stopping"; }};
  const auto texts = Statuses();
  std::size_t next = 0;
  for (const std::string& text : texts) {
    if (next < order.size() && order[next](text)) ++next;
  }
  EXPECT_EQ(next, order.size()) << ::testing::PrintToString(texts);
}

TEST_F(ServiceTest, WaitingForItsDeviceIsReadyAndSaysWhy) {
  WriteProfile("");
  counter.Vanish();
  Start();
  const int ready = manager.WaitFor([](const std::string& m) { return HasLine(m, "READY=1"); });
  ASSERT_GE(ready, 0) << Err();
  EXPECT_EQ(StatusOf(manager.All()[static_cast<std::size_t>(ready)]),
            "waiting for " + counter.Link() + " 9600 7E1: it does not exist (No such file or directory); retrying every second");
  counter.Appear();
  WaitOnline();
  EXPECT_GE(WaitStatus([&](const std::string& t) { return t.rfind("online " + counter.Link(), 0) == 0; }), 0)
      << ::testing::PrintToString(Statuses());
  EXPECT_EQ(Stop(), 0);
}

// The journal's native socket is the test's own, bound where the program looks for it, in a
// mount namespace of the program's own.
TEST_F(CaptureTest, UnderTheJournalTheEventsAreEntriesWithFieldsAndIds) {
  fs::create_directories(dir / "run-systemd/journal");
  if (!CanHaveAPrivateRunSystemd(dir / "run-systemd")) GTEST_SKIP() << "no private mount namespace here";
  DatagramReceiver journald(dir / "run-systemd/journal/socket");
  SetRunSystemd(dir / "run-systemd");
  WriteProfile("");
  SetJournal();
  Start();
  auto entry = [&](const std::string& event) {
    const int at = journald.WaitFor([&](const std::string& d) { return JournalFieldsOf(d)["QUORVIX_EVENT"] == event; });
    return at < 0 ? std::map<std::string, std::string>() : JournalFieldsOf(journald.All()[static_cast<std::size_t>(at)]);
  };
  auto online = entry("online");
  ASSERT_FALSE(online.empty()) << Err();
  counter.Print("05,1,001,1,100,2\r\n05,EOP\r\n");
  auto finished = entry("protocol-finished");
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(Stop(), 0);
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 1u);
  const std::string file = DataDir() + "05/" + names[0];

  EXPECT_EQ(online["MESSAGE"], "Online: " + counter.Link() + " 9600 7E1");
  EXPECT_EQ(online["PRIORITY"], "6");
  EXPECT_EQ(online["MESSAGE_ID"], "4a934c8d5a7c4cab977fcdab8fcb1f73");
  EXPECT_EQ(online["SYSLOG_IDENTIFIER"], "quorvix-capture");
  EXPECT_EQ(online.count("QUORVIX_FILE"), 0u);
  auto started = entry("protocol-started");
  EXPECT_EQ(started["MESSAGE_ID"], "9e4badd1d15c4f4fbf643fa4cba81a01");
  EXPECT_EQ(started["QUORVIX_PROTOCOL"], "05");
  EXPECT_EQ(started["QUORVIX_FILE"], file);
  EXPECT_EQ(started["MESSAGE"], "Protocol 05 started: filing into " + file);
  EXPECT_EQ(finished["MESSAGE_ID"], "9ed3cedb8d2344d580d9b410a08de002");
  EXPECT_EQ(finished["QUORVIX_PROTOCOL"], "05");
  EXPECT_EQ(finished["QUORVIX_FILE"], file);
  auto offline = entry("offline");
  EXPECT_EQ(offline["MESSAGE_ID"], "75ff9db4e4d7479f91123b8cf62f132b");

  // The messages of standard error are entries too, with no event's fields; standard error
  // itself stays empty.
  const int title = journald.WaitFor(
      [](const std::string& d) { return JournalFieldsOf(d)["MESSAGE"] == "Quorvix Monitor - Online"; });
  ASSERT_GE(title, 0);
  auto message = JournalFieldsOf(journald.All()[static_cast<std::size_t>(title)]);
  EXPECT_EQ(message["PRIORITY"], "6");
  EXPECT_EQ(message.count("QUORVIX_EVENT"), 0u);
  EXPECT_EQ(message.count("MESSAGE_ID"), 0u);
  EXPECT_EQ(Err(), "");
}

}  // namespace

// --print-log lists the counted entries oldest first; bytes behind the count are not entries.
TEST(CaptureCommandLine, PrintLogListsTheCountedEntriesOldestFirst) {
  TempDir dir;
  const std::string log = dir / "QUORVIX.LOG";
  WriteFileBytes(log, std::string("\x02\x00", 2) +
                          logformat::MakeEntry("05/21/96 14:02:33  Online") +
                          logformat::MakeEntry("05/21/96 14:02:34  Started writing 05/05052100.TXT") +
                          logformat::MakeEntry("05/21/96 14:02:35  Offline"));
  const std::string out = dir / "out.txt";
  const std::string program = QUORVIX_CAPTURE;
  ASSERT_EQ(std::system((program + " --print-log " + log + " > " + out).c_str()), 0);
  EXPECT_EQ(ReadFileBytes(out),
            "05/21/96 14:02:33  Online\n05/21/96 14:02:34  Started writing 05/05052100.TXT\n");
  EXPECT_NE(std::system((program + " --print-log " + dir.Path() + "missing 2> /dev/null").c_str()), 0);
}

// --print-records prints every whole record as CSV; a file that ends in a cut record says so
// on standard error and exits 3; a file that cannot be read exits 1.
TEST(CaptureCommandLine, PrintRecordsOnWholeAndCutFiles) {
  TempDir dir;
  const std::string dual = FromHex(
      "00 00 0C 00 00 00 00 00 00 00 C8 42 00 00 C8 43 00 00 C8 42 00 00 20 41 00 00 C8 43 00 00 "
      "A0 41 00 00 00 00 03 00 00 00");
  const std::string single = FromHex(
      "00 00 0D 00 00 00 00 00 00 00 80 BF 01 00 00 FF 00 00 80 BF 00 00 00 00 01 00 00 FF 01 00 "
      "00 FF 00 00 00 00 04 00 00 00");
  const std::string header = "record,field3,field4,valueA,rootA,valueB,rootB\n";
  const std::string rows = "1,12,3,100,10,400,20\n2,13,4,-1,0,,\n";
  struct Case {
    const char* label;
    std::string bytes;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"whole", dual + single, 0, header + rows, ""},
      {"cut", dual + single + dual.substr(0, 17), 3, header + rows,
       "record 3 is not whole (17 of 40 bytes)"},
      {"empty", "", 0, header, ""},
  };
  const std::string program = QUORVIX_CAPTURE;
  for (const Case& c : cases) {
    const std::string file = dir / "72301001.DA";
    WriteFileBytes(file, c.bytes);
    const int status = std::system((program + " --print-records " + file + " > " +
                                    (dir / "out") + " 2> " + (dir / "err"))
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.label;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.label;
    EXPECT_EQ(ReadFileBytes(dir / "out"), c.out) << c.label;
    const std::string err = ReadFileBytes(dir / "err");
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.label;
    } else {
      EXPECT_NE(err.find(c.err), std::string::npos) << c.label << ": " << err;
    }
  }
  const int missing =
      std::system((program + " --print-records " + (dir / "missing.DA") + " 2> /dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(missing), 1);
}

namespace {

// An audit journal of two months (three entries, then two), written as the program writes it.
struct TwoMonthJournal {
  explicit TwoMonthJournal(const TempDir& dir) {
    class Clock final : public IAuditClock {
     public:
      [[nodiscard]] std::int64_t NowMs() const override { return ms; }
      [[nodiscard]] int OffsetSeconds(std::int64_t) const override { return 3600; }
      std::int64_t ms = 1796083197000;  // 2026-11-30T23:59:57Z
    } clock;
    PosixFileSystem files;
    AuditJournal journal(files, clock, {"lab", "bench-1", "quorvix-capture", "1.0.0"});
    journal.Open(dir.Path());
    for (const char* event : {"start", "online", "offline", "online", "stop"}) {
      journal.Append(event, nlohmann::json::object());
      clock.ms += 1000;
    }
    november = dir / "AUDIT/202611.jsonl";
    december = dir / "AUDIT/202612.jsonl";
  }
  std::string november;
  std::string december;
};

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  return bytes;
}

}  // namespace

// --verify-audit across the month files: an untouched journal passes; each tampering fails at
// the entry where it was made, and the program says which and why.
TEST(CaptureCommandLine, VerifyAuditFindsEachTamperingAtItsEntry) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&, std::vector<std::string>&)> change;
    const char* where;  // "202611.jsonl:2: entry 2", ... ("" when it passes)
    const char* reason;
  };
  const Case cases[] = {
      {"untouched", [](auto&, auto&) {}, "", ""},
      {"flip one byte", [](auto& a, auto&) { a[1][a[1].find("online") + 1] ^= 0x20; },
       "202611.jsonl:2: entry 2", "the hash does not match its entry"},
      {"remove one line", [](auto&, auto& b) { b.erase(b.begin()); }, "202612.jsonl:1: entry 4",
       "its previous hash is not the hash of the entry before it"},
      {"swap two lines", [](auto& a, auto&) { std::swap(a[0], a[1]); }, "202611.jsonl:1: entry 1",
       "its previous hash is not the hash of the entry before it"},
      {"append a forged line with a wrong hash",
       [](auto&, auto& b) {
         audit::Entry forged;
         ASSERT_TRUE(audit::ParseLine(b.back(), forged));
         forged.prev = forged.hash;
         forged.seq += 1;
         forged.event = "start";
         forged.hash = audit::HashOf(forged);
         forged.hash[10] = forged.hash[10] == '0' ? '1' : '0';
         b.push_back(audit::LineOf(forged));
       },
       "202612.jsonl:3: entry 6", "the hash does not match its entry"},
  };
  const std::string program = QUORVIX_CAPTURE;
  for (const Case& c : cases) {
    TempDir dir;
    const TwoMonthJournal journal(dir);
    std::vector<std::string> a = Lines(ReadFileBytes(journal.november));
    std::vector<std::string> b = Lines(ReadFileBytes(journal.december));
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 2u);
    c.change(a, b);
    WriteFileBytes(journal.november, Joined(a));
    WriteFileBytes(journal.december, Joined(b));
    const std::string out = dir / "out.txt";
    const int status = std::system((program + " --verify-audit " + journal.november + " " +
                                    journal.december + " > " + out)
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    const std::string printed = ReadFileBytes(out);
    if (std::string(c.where).empty()) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << ": " << printed;
      EXPECT_NE(printed.find("whole: 5 entries"), std::string::npos) << printed;
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    const std::string first = dir / "AUDIT/" + std::string(c.where);
    EXPECT_EQ(printed.substr(0, printed.find('\n')),
              first + " breaks the chain: " + c.reason)
        << c.name;
  }
  EXPECT_NE(std::system((program + " --verify-audit 2> /dev/null").c_str()), 0);
}

// ---- Every protocol filed somewhere ----

namespace {

// Numbered result lines of a protocol whose first two characters are `number`.
std::string Numbered(const std::string& number, int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += number + ",1," + std::to_string(1000 + i) + ",1,100,2\r\n";
  }
  return text;
}

// Between reports a printer's empty lines, line noise, a form feed and a blank line; then
// protocols without a valid number. Every line is in its own protocol's file, whole, once,
// in order: the numbered ones in their folders, the others in ~/RECOVER.TXT.
TEST_F(CaptureTest, FirstLinesThatShowNothingWaitAndABadNumberIsFiledIntoTheFallback) {
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string p3 = Numbered("03", 0, 50) + "03,EOP\r\n";
  const std::string p16 = Numbered("16", 100, 20) + "16,EOP\r\n";
  const std::string pAB = Numbered("AB", 200, 10) + "AB,EOP\r\n";
  const std::string p5 = Numbered("05", 300, 30) + "05,EOP\r\n";
  counter.Print("\r\n" + kFF + "\r\n\f\r\n \r\n" + p3);
  ASSERT_TRUE(BytesEqual(p3, FiledBytes("03", p3.size())));
  counter.Print("\r\n" + p16 + " \r\n" + pAB + "\f\r\n" + p5);
  EXPECT_TRUE(BytesEqual(p5, FiledBytes("05", p5.size())));
  ASSERT_EQ(Stop(), 0) << Err();
  EXPECT_TRUE(BytesEqual(p16 + pAB, ReadFileBytes(dir / "home/RECOVER.TXT")));
  EXPECT_NE(Err().find("Protocol number '16' is not 1 to 15: filing into ~/RECOVER.TXT"),
            std::string::npos)
      << Err();
  EXPECT_NE(Err().find("Protocol number 'AB' is not 1 to 15: filing into ~/RECOVER.TXT"),
            std::string::npos)
      << Err();
  const std::string f3 = "03/" + Files("03").at(0);
  const std::string f5 = "05/" + Files("05").at(0);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Online", "Started writing " + f3, "Finished writing " + f3,
                       "Started writing ~/RECOVER.TXT", "Finished writing ~/RECOVER.TXT",
                       "Started writing ~/RECOVER.TXT", "Finished writing ~/RECOVER.TXT",
                       "Started writing " + f5, "Finished writing " + f5, "Offline"}));
}

// While the disk is read-only, two protocols of one number (in a folder that is there, and in
// one that is not yet) each hold a name of their own; when it is writable again each file
// holds its protocol whole, and the next protocol takes the next name.
TEST_F(CaptureTest, TwoProtocolsOfOneNumberWhileTheDiskIsReadOnlyGetTwoFiles) {
  SmallDisk disk(dir / "data");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string first = Numbered("05", 0, 3) + "05,EOP\r\n";
  counter.Print(first);
  FiledBytes("05", first.size());
  ASSERT_TRUE(disk.Remount(true)) << std::strerror(errno);
  const std::string a5 = Numbered("05", 10, 20) + "05,EOP\r\n";
  const std::string b5 = Numbered("05", 40, 20) + "05,EOP\r\n";
  const std::string a3 = Numbered("03", 60, 20) + "03,EOP\r\n";
  const std::string b3 = Numbered("03", 80, 20) + "03,EOP\r\n";
  counter.Print(a5 + b5 + a3 + b3);
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "fault: Output error in ") >= 1; })) << Err();
  ASSERT_TRUE(disk.Remount(false)) << std::strerror(errno);
  ASSERT_TRUE(WaitFor([&] { return Count(Err(), "fault over") >= 1; })) << Err();
  const std::string c5 = Numbered("05", 100, 5) + "05,EOP\r\n";
  counter.Print(c5);
  ASSERT_TRUE(WaitFor([&] { return Files("05").size() == 4; })) << Err();
  ASSERT_TRUE(WaitFor([&] {
    return ReadFileBytes(DataDir() + "05/" + Files("05")[3]).size() == c5.size();
  }));
  EXPECT_EQ(Stop(), 0) << Err();
  const auto n5 = Files("05");
  const auto n3 = Files("03");
  ASSERT_EQ(n5.size(), 4u);
  ASSERT_EQ(n3.size(), 2u);
  const std::vector<std::string> expected5{first, a5, b5, c5};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(BytesEqual(expected5[i], ReadFileBytes(DataDir() + "05/" + n5[i]))) << n5[i];
  }
  EXPECT_TRUE(BytesEqual(a3, ReadFileBytes(DataDir() + "03/" + n3[0])));
  EXPECT_TRUE(BytesEqual(b3, ReadFileBytes(DataDir() + "03/" + n3[1])));
  EXPECT_FALSE(fs::exists(dir / "home/RECOVER.TXT"));
}

// A second quorvix-capture on the same data folder: its own counter, profile and standard
// error, the same home folder.
class SecondCapture {
 public:
  SecondCapture(const fs::path& dir, const std::string& dataDir)
      : counter(dir / ("tty-b-" + std::to_string(::getpid()))), m_dir(dir / "b") {
    fs::create_directories(m_dir);
    WriteFileBytes(m_dir / "QUORVIX.INI",
                   "[Data]\nDir=" + dataDir + "\n[Devices]\nCOM1=" + counter.Link() + "\n");
    const std::string err = m_dir / "err";
    const std::string home = dir / "home";
    m_pid = ::fork();
    if (m_pid == 0) {
      UseTestFolders(m_dir / "QUORVIX.INI", home);
      const int o = ::open("/dev/null", O_WRONLY);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::string program = QUORVIX_CAPTURE;
      std::string quiet = "--quiet";
      char* argv[] = {program.data(), quiet.data(), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
  }
  ~SecondCapture() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  SecondCapture(const SecondCapture&) = delete;
  SecondCapture& operator=(const SecondCapture&) = delete;
  [[nodiscard]] std::string Err() const { return ReadFileBytes(m_dir / "err"); }
  // SIGTERM and the exit status, or -1.
  int Stop() {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
    if (!ended) return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  Counter counter;

 private:
  fs::path m_dir;
  pid_t m_pid = -1;
};

// Two programs on one data folder, each with its counter printing protocol 5 while the disk
// is read-only: both choose the same name, and when the disk is writable again each
// program's lines are in a file of their own, whole and in order; neither file holds a line
// of the other program's.
TEST_F(CaptureTest, TwoProgramsOnOneDataFolderWhileTheDiskIsReadOnlyFileIntoTwoFiles) {
  SmallDisk disk(dir / "data");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
  WriteProfile("");
  Start();
  WaitOnline();
  SecondCapture other(dir.Path(), DataDir());
  ASSERT_TRUE(WaitFor([&] { return Count(other.Err(), "Quorvix Monitor - Online") >= 1; }))
      << other.Err();
  ASSERT_TRUE(disk.Remount(true)) << std::strerror(errno);
  std::string a;
  std::string b;
  for (int i = 0; i < 40; ++i) {
    a += "05,1," + std::to_string(1000 + i) + ",1,100,2\r\n";
    b += "05,2," + std::to_string(2000 + i) + ",1,100,2\r\n";
  }
  a += "05,EOP\r\n";
  b += "05,EOP\r\n";
  counter.Print(a);
  other.counter.Print(b);
  ASSERT_TRUE(WaitFor([&] {
    return Count(Err(), "fault: Output error in ") >= 1 &&
           Count(other.Err(), "fault: Output error in ") >= 1;
  })) << Err() << other.Err();
  ASSERT_TRUE(disk.Remount(false)) << std::strerror(errno);
  ASSERT_TRUE(WaitFor([&] {
    return Count(Err(), "fault over") >= 1 && Count(other.Err(), "fault over") >= 1;
  })) << Err() << other.Err();
  EXPECT_EQ(Stop(), 0) << Err();
  EXPECT_EQ(other.Stop(), 0) << other.Err();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 2u) << Err() << other.Err();
  std::vector<std::string> filed;
  for (const std::string& name : names) filed.push_back(ReadFileBytes(DataDir() + "05/" + name));
  const bool aFirst = filed[0].rfind("05,1,", 0) == 0;
  EXPECT_TRUE(BytesEqual(a, filed[aFirst ? 0 : 1])) << names[aFirst ? 0 : 1];
  EXPECT_TRUE(BytesEqual(b, filed[aFirst ? 1 : 0])) << names[aFirst ? 1 : 0];
  EXPECT_FALSE(fs::exists(dir / "home/RECOVER.TXT"));
}

// The day's hundred names of a number are used: its next protocol goes to ~/RECOVER.TXT and
// the fault says so; no file of the day is written into, and another number files as ever.
TEST_F(CaptureTest, TheHundredAndFirstProtocolOfTheDayIsFiledIntoTheFallback) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char day[24];
  std::snprintf(day, sizeof day, "%02d%02d", local.tm_mon + 1, local.tm_mday);
  fs::create_directories(DataDir() + "05");
  for (int n = 0; n < 100; ++n) {
    char name[48];
    std::snprintf(name, sizeof name, "05%s%02d.TXT", day, n);
    WriteFileBytes(DataDir() + "05/" + name, "keep");
  }
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string p5 = Numbered("05", 0, 40) + "05,EOP\r\n";
  const std::string p3 = Numbered("03", 50, 5) + "03,EOP\r\n";
  counter.Print(p5 + p3);
  EXPECT_TRUE(BytesEqual(p3, FiledBytes("03", p3.size())));
  ASSERT_EQ(Stop(), 0) << Err();
  EXPECT_TRUE(BytesEqual(p5, ReadFileBytes(dir / "home/RECOVER.TXT")));
  EXPECT_NE(Err().find("Filing into ~/RECOVER.TXT: no name left today in " + DataDir() +
                       "05/ (100 used)"),
            std::string::npos)
      << Err();
  const auto names = Files("05");
  ASSERT_EQ(names.size(), 100u);
  for (const std::string& name : names) EXPECT_EQ(ReadFileBytes(DataDir() + "05/" + name), "keep") << name;
  const auto log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "Started writing ~/RECOVER.TXT");
  EXPECT_EQ(log[2], "Finished writing ~/RECOVER.TXT");
}

// ---- The raw archive: what the port gave, kept, printed and filed again ----
namespace raw_archive {

// The files below `root` by their paths in it, RAW/ and AUDIT/ left out.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    if (rel.rfind("RAW", 0) == 0 || rel.rfind("AUDIT", 0) == 0 || !entry.is_regular_file()) continue;
    tree[rel] = ReadFileBytes(entry.path().string());
  }
  return tree;
}

// The program's output, its exit status and its standard error.
int RunCapture(const std::string& args, const std::string& outPath, const std::string& errPath) {
  const std::string program = QUORVIX_CAPTURE;
  const int status = std::system((program + " " + args + " > '" + outPath + "' 2> '" + errPath + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Protocols of every format with literal FF bytes. (A pseudo-terminal carries no parity: the
// error words are kept and replayed in the core's tests, through the fake device.)
const std::string kPrinted = "05,1,001,1,1523.40,2.56,887.10\r\n05,1,002,2,99" + kFF + ",2.10,40.00\r\n05,EOP\r\n" +
                             "03,1,001,1,100,2\r\n03,,2" + kFF + kFF + "\r\n03,EOP\r\n" +
                             "12,1,12,3,100,0\r\n12,1,12,3,100,0\r\n12,EOP\r\n";
const std::string kFormats = "[Headers]\nHead0=Sample@Counts\nHead1=XL\n[OutputSettings]\nOut3=1\nOut12=2\n";

}  // namespace raw_archive

TEST_F(CaptureTest, TheRawArchiveHoldsEveryByteAndAReplayFilesTheRunAgain) {
  using namespace raw_archive;
  WriteProfile(kFormats);
  Start();
  WaitOnline();
  // A live entry is stamped when its event comes (a protocol's end after its last sync), a
  // replayed one with the time of the read that brought it: the burst starts early in a
  // second, so that both fall in the same one.
  const auto sinceSecond = [] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
  };
  while (sinceSecond() > 50) std::this_thread::sleep_for(5ms);
  counter.Print(kPrinted);
  ASSERT_TRUE(WaitFor([&] { return Files("05").size() == 1 && Files("03").size() == 1 && Files("12").size() == 1 &&
                                   Count(Log().empty() ? "" : Log().back(), "Finished writing 12/") == 1; }))
      << Err();
  ASSERT_EQ(Stop(), 0) << Err();

  // The archive, read back: the bytes in order, each error word behind its damaged byte.
  std::vector<std::string> days;
  for (const auto& entry : fs::directory_iterator(DataDir() + "RAW")) days.push_back(entry.path().string());
  ASSERT_EQ(days.size(), 1u);
  const raw::RawContent content = raw::Decode(ReadFileBytes(days[0]));
  ASSERT_TRUE(content.bArchive);
  EXPECT_EQ(content.nTornBytes, 0u);
  std::string bytes;
  std::vector<std::size_t> damaged;  // offsets in `bytes` of the bytes an error came with
  std::vector<std::string> kinds;
  for (const raw::RawRecord& record : content.records) {
    if (record.kind == raw::RawKind::kRead) {
      bytes += record.bytes;
      if ((record.flags & raw::kFlagErrorWithRead) != 0) damaged.push_back(bytes.size() - 1);
    } else if (record.kind == raw::RawKind::kError) {
      EXPECT_NE(record.ErrorWord() & CE_RXPARITY, 0) << record.ErrorWord();
    } else {
      kinds.push_back(record.kind == raw::RawKind::kOpened ? "opened " + record.bytes : "closed");
    }
  }
  EXPECT_TRUE(BytesEqual(kPrinted, bytes));
  EXPECT_TRUE(damaged.empty());
  EXPECT_EQ(kinds, (std::vector<std::string>{"opened " + counter.Link(), "closed"}));

  // Printed: a line each, the error where it came, control bytes visible.
  const std::string out = dir / "print.out";
  const std::string err = dir / "print.err";
  ASSERT_EQ(RunCapture("--print-raw '" + days[0] + "'", out, err), 0) << ReadFileBytes(err);
  const std::string printed = ReadFileBytes(out);
  EXPECT_NE(printed.find(" 05,1,002,2,99\\xff,2.10,40.00\\r\\n\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" 03,,2\\xff\\xff\\r\\n\n"), std::string::npos) << printed;
  EXPECT_EQ(Count(printed, "\n"), 11) << printed;  // opened, nine lines, closed

  // Filed again into a new folder with the same profile: the same files, names and log.
  const std::string again = dir / "again/";
  ASSERT_EQ(RunCapture("--replay '" + days[0] + "' --data '" + again + "' --profile '" + dir / "QUORVIX.INI" + "'",
                out, err), 0)
      << ReadFileBytes(err);
  const auto live = TreeOf(DataDir());
  const auto replayed = TreeOf(again);
  ASSERT_EQ(live.size(), replayed.size());
  for (const auto& [name, content2] : live) {
    ASSERT_EQ(replayed.count(name), 1u) << name;
    EXPECT_TRUE(BytesEqual(content2, replayed.at(name))) << name;
  }
  EXPECT_FALSE(fs::exists(again + "RAW")) << "a replay keeps no archive of its own";

  // With other formats the protocols are filed in those.
  WriteFileBytes(dir / "other.ini", "[Data]\nDir=" + DataDir() + "\n[OutputSettings]\nOut5=1\nOut3=0\nOut12=0\n");
  const std::string other = dir / "other/";
  ASSERT_EQ(RunCapture("--replay '" + days[0] + "' --data '" + other + "' --profile '" + dir / "other.ini" + "'",
                out, err), 0)
      << ReadFileBytes(err);
  const auto refiled = TreeOf(other);
  std::map<std::string, std::string> byFolder;
  for (const auto& [name, content2] : refiled) byFolder[name.substr(0, 2)] = content2;
  EXPECT_TRUE(BytesEqual("05\t1\t001\t1\t1523.40\t2.56\t887.10\r05\t1\t002\t2\t99" + kFF + "\t2.10\t40.00\r05\tEOP\r",
                         byFolder["05"]));
  EXPECT_TRUE(BytesEqual("03,1,001,1,100,2\r\n03,,2" + kFF + kFF + "\r\n03,EOP\r\n", byFolder["03"]));
  EXPECT_TRUE(BytesEqual("12,1,12,3,100,0\r\n12,1,12,3,100,0\r\n12,EOP\r\n", byFolder["12"]));

  // Never into the live data directory unless asked.
  EXPECT_EQ(RunCapture("--replay '" + days[0] + "' --data '" + DataDir() + "' --profile '" + dir / "QUORVIX.INI" + "'",
                out, err), 1);
  EXPECT_NE(ReadFileBytes(err).find("--into-live"), std::string::npos) << ReadFileBytes(err);
}

// A power cut in mid-write leaves a torn last record: printing says so, the next start cuts it
// off and the archive goes on whole.
TEST_F(CaptureTest, ATornArchiveIsToldByPrintAndCutAtTheNextStart) {
  using namespace raw_archive;
  WriteProfile("");
  Start();
  WaitOnline();
  const std::string first = "05,1,001,1,100,2\r\n05,EOP\r\n";
  counter.Print(first);
  FiledBytes("05", first.size());
  ASSERT_EQ(Stop(), 0) << Err();
  std::vector<std::string> days;
  for (const auto& entry : fs::directory_iterator(DataDir() + "RAW")) days.push_back(entry.path().string());
  ASSERT_EQ(days.size(), 1u);
  const std::string whole = ReadFileBytes(days[0]);
  raw::RawRecord torn;
  torn.ms = 1;
  torn.bytes = "03,1,";
  WriteFileBytes(days[0], whole + raw::EncodeRecord(torn).substr(0, 9));

  const std::string out = dir / "print.out";
  const std::string err = dir / "print.err";
  EXPECT_EQ(RunCapture("--print-raw --hex '" + days[0] + "'", out, err), 3);
  EXPECT_NE(ReadFileBytes(out).find(" 30 35 2c 31 2c 30 30 31 2c 31 2c 31 30 30 2c 32 0d 0a\n"), std::string::npos)
      << ReadFileBytes(out);
  EXPECT_NE(ReadFileBytes(err).find("torn"), std::string::npos);

  Start();
  WaitOnline();
  const std::string second = "07,1,001,1,100,2\r\n07,EOP\r\n";
  counter.Print(second);
  FiledBytes("07", second.size());
  ASSERT_EQ(Stop(), 0) << Err();
  const std::string after = ReadFileBytes(days[0]);
  ASSERT_GT(after.size(), whole.size());
  EXPECT_TRUE(BytesEqual(whole, after.substr(0, whole.size()))) << "the whole records stay as they were";
  const raw::RawContent content = raw::Decode(after);
  EXPECT_EQ(content.nTornBytes, 0u);
  std::string bytes;
  for (const raw::RawRecord& record : content.records) {
    if (record.kind == raw::RawKind::kRead) bytes += record.bytes;
  }
  EXPECT_TRUE(BytesEqual(first + second, bytes));
}

// The archive on the full disk with the lines: while its records wait, the fault counts their
// bytes; at the stop they are saved beside the profile as an archive of their own, told and
// logged as the lines' spill is, and --print-raw reads it; with the day's file on the disk it
// holds every byte the counter sent, once, in order.
TEST_F(CaptureTest, OnSigtermTheArchivesRecordsWaitingForAFullDiskAreSavedBesideTheProfileAndRead) {
  using namespace raw_archive;
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "quorvix" : "quorvix-capture");
    EmptyDataFolderAndSpills();
    SmallDisk disk(dir / "data");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
    WriteProfile("");
    StartOnline(desktop);
    if (HasFatalFailure()) return;
    const std::string before = NumberedLines(0, 3);
    counter.Print(before);
    FiledBytes("05", before.size());
    std::vector<std::string> days;
    for (const auto& entry : fs::directory_iterator(DataDir() + "RAW")) days.push_back(entry.path().string());
    ASSERT_EQ(days.size(), 1u);
    const std::string day = fs::path(days[0]).filename().string();
    disk.Fill();
    const std::string during = NumberedLines(3, 400);
    counter.Print(during);
    ASSERT_TRUE(WaitFor([&] {
      const auto waiting = static_cast<std::size_t>(std::atol(ReadFileBytes(dir / "QUORVIX.WAITING").c_str()));
      const auto names = Files("05");
      const int filed = names.size() == 1 ? Count(ReadFileBytes(DataDir() + "05/" + names[0]), "\r\n") : -1;
      return waiting > 0 && static_cast<int>(waiting) + filed == 403;
    })) << Err();
    if (!desktop) {
      ASSERT_TRUE(WaitFor([&] { return Err().find("RAW/" + day + ": No space left on device; ") != std::string::npos; }))
          << Err();
      const std::string err = Err();
      const std::size_t at = err.find("RAW/" + day + ": No space left on device; ");
      const std::string said = err.substr(at, err.find_first_of("|\n", at) - at);
      EXPECT_NE(said.find(" bytes waiting"), std::string::npos) << said;
      EXPECT_EQ(said.find("lines"), std::string::npos) << said;
    }
    EXPECT_EQ(Stop(SIGTERM), 0) << Err();
    const auto saved = FilesBeside(dir / "", "QUORVIX-", "-RAW-" + day);
    ASSERT_EQ(saved.size(), 1u);
    const raw::RawContent kept = raw::Decode(ReadFileBytes(days[0]));
    const raw::RawContent spilled = raw::Decode(ReadFileBytes(dir / saved[0]));
    ASSERT_TRUE(spilled.bArchive) << "the saved records begin with the archive's header";
    EXPECT_EQ(spilled.nTornBytes, 0u);
    std::string bytes;
    for (const raw::RawContent* content : {&kept, &spilled}) {
      for (const raw::RawRecord& record : content->records) {
        if (record.kind == raw::RawKind::kRead) bytes += record.bytes;
      }
    }
    EXPECT_TRUE(BytesEqual(before + during, bytes)) << "every byte on the disk or beside the profile, once, in order";
    if (!desktop) {
      EXPECT_NE(Err().find(" bytes could not be written to " + DataDir() + "RAW/" + day + "; they were saved in " +
                           (dir / saved[0]) + "."),
                std::string::npos)
          << Err();
    }
    std::vector<std::string> entries = Log();
    for (const std::string& log : FilesBeside(dir / "", "QUORVIX-", "-QUORVIX.LOG")) {
      const auto more = LogEntries(dir / log);
      entries.insert(entries.end(), more.begin(), more.end());
    }
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Output error in RAW/" + day), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Output saved in " + saved[0]), 1);

    const std::string out = dir / "print.out";
    const std::string err = dir / "print.err";
    EXPECT_EQ(RunCapture("--print-raw '" + (dir / saved[0]) + "'", out, err), 0) << ReadFileBytes(err);
    EXPECT_NE(ReadFileBytes(out).find(" 05,1,1402,1,100,2\\r\\n\n"), std::string::npos) << ReadFileBytes(out);
    SetProgram(QUORVIX_CAPTURE);
  }
}

}  // namespace

// ---- The port and the profile are the program's alone ----

namespace {

// Another user's program holding an exclusive flock on `path` until it is killed: its pid once
// the lock is held, -1 when it could not be taken.
pid_t HoldFlock(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);  // a holder that could not lock ends the read with nothing
  char byte = 0;
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!held && holder > 0) ::waitpid(holder, nullptr, 0);
  return held ? holder : -1;
}

bool Installed(const std::string& program) {
  return ::access(("/usr/bin/" + program).c_str(), X_OK) == 0 || ::access(("/bin/" + program).c_str(), X_OK) == 0;
}

// A serial program of the same machine on `device`, its input a pipe that stays open and its
// output in `output`; killed when it goes.
class Peer {
 public:
  Peer(const std::string& program, const std::string& device, const std::string& output) {
    int input[2];
    EXPECT_EQ(::pipe(input), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(input[0], 0);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close(input[1]);
      std::vector<std::string> args{program};
      if (program == "picocom") args.emplace_back("-q");
      args.push_back(device);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    m_input = input[1];
  }
  ~Peer() { End(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  void End() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = 0;
    if (m_input >= 0) ::close(m_input);
    m_input = -1;
  }
  // The exit status once it ends by itself; -1 while it runs at the deadline.
  int WaitForEnd() {
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; })) return -1;
    m_pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  [[nodiscard]] pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = 0;
  int m_input = -1;
};

// Whether `pid` holds an flock on the file `path` (as /proc/locks lists it).
bool HoldsLock(pid_t pid, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof id, " %d %02x:%02x:%lu ", static_cast<int>(pid), major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  return ReadFileBytes("/proc/locks").find(id) != std::string::npos;
}

}  // namespace

// picocom or tio on the counter's port: the program says who holds it, stays offline and reads
// nothing; once the peer has gone it goes online. While it holds the port, the peers refuse it.
TEST_F(CaptureTest, APortThatPicocomOrTioHoldsIsRefusedBothWaysRound) {
  int tried = 0;
  for (const std::string program : {"picocom", "tio"}) {
    if (!Installed(program)) continue;
    ++tried;
    SCOPED_TRACE(program);
    fs::create_directories(dir / "locks");
    SetEnv("QUORVIX_LOCK_DIR", dir / "locks");
    WriteProfile("");
    const std::string device = fs::read_symlink(counter.Link()).string();
    auto peer = std::make_unique<Peer>(program, counter.Link(), dir / "peer.out");
    ASSERT_TRUE(WaitFor([&] { return HoldsLock(peer->Pid(), device); })) << ReadFileBytes(dir / "peer.out");
    Start();
    ASSERT_TRUE(WaitFor([&] { return Err().find("in use by another program: " + program) != std::string::npos; }))
        << Err();
    EXPECT_NE(Err().find(program + ", process " + std::to_string(peer->Pid()) + " (lock on the device)."),
              std::string::npos)
        << Err();
    EXPECT_EQ(Err().find("Quorvix Monitor - Online"), std::string::npos) << Err();
    EXPECT_TRUE(HoldsLock(peer->Pid(), device)) << "the peer keeps the port";
    peer.reset();
    WaitOnline();
    const std::string lockFile = dir / ("locks/LCK.." + device.substr(5));
    std::string lockName = lockFile;
    std::replace(lockName.begin() + static_cast<std::ptrdiff_t>((dir / "locks/LCK..").size()), lockName.end(), '/', '_');
    EXPECT_TRUE(FileExists(lockName)) << "the device's own lock file";

    Peer refused(program, counter.Link(), dir / "peer.out");
    const int status = refused.WaitForEnd();
    EXPECT_NE(status, -1) << "the peer still runs on the program's port";
    EXPECT_NE(status, 0) << ReadFileBytes(dir / "peer.out");
    counter.Print("05,1,001,1,1000.00\r\n05,EOP\r\n");
    EXPECT_NE(FiledBytes("05", 20).find("05,1,001,1,1000.00"), std::string::npos) << "the counter's lines are the program's";
    EXPECT_EQ(Stop(), 0);
    EXPECT_FALSE(FileExists(lockName)) << "the lock file is given up at the stop";
    fs::remove_all(DataDir() + "05");
  }
  if (tried == 0) GTEST_SKIP() << "neither picocom nor tio is installed";
}

// A profile that is there but no regular file is never taken as empty (the program would open
// the default port and file into the home folder): the program stops with status 2 and says
// why, and --check-profile, the service's check, says the same.
TEST_F(CaptureTest, AProfileThatIsNoRegularFileStopsTheProgram) {
  const std::string profile = dir / "QUORVIX.INI";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(profile); }, "it is a folder, not a file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(profile.c_str(), 0644), 0); },
       "it is no regular file (a FIFO, a device, or a link to one)"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", profile); },
       "it is no regular file (a FIFO, a device, or a link to one)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(profile);
    c.make();
    Start();
    EXPECT_EQ(WaitExit(), 2);
    const std::string expected = "The profile " + profile + " cannot be read: " + c.reason + ".";
    EXPECT_NE(Err().find(expected), std::string::npos) << Err();
    EXPECT_FALSE(FileExists(DataDir() + "QUORVIX.LOG"));
    EXPECT_FALSE(FileExists(dir / "home/QUORVIX.LOG")) << "nothing started on the defaults";
    const std::string check = std::string(QUORVIX_CAPTURE) + " --check-profile 2> " + (dir / "check.err");
    ::setenv("QUORVIX_PROFILE", profile.c_str(), 1);
    const int status = std::system(check.c_str());
    ::unsetenv("QUORVIX_PROFILE");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(ReadFileBytes(dir / "check.err").find(expected), std::string::npos) << ReadFileBytes(dir / "check.err");
  }
  fs::remove_all(profile);
  for (const bool present : {false, true}) {
    if (present) WriteProfile("");
    ::setenv("QUORVIX_PROFILE", profile.c_str(), 1);
    EXPECT_EQ(std::system((std::string(QUORVIX_CAPTURE) + " --check-profile").c_str()), 0)
        << (present ? "a profile" : "no profile: the defaults");
    ::unsetenv("QUORVIX_PROFILE");
  }
}

// Another user's lock on the profile holds nothing: it is read without one, and the program
// starts on its settings (its device, its data folder).
TEST_F(CaptureTest, AForeignLockOnTheProfileHoldsNothing) {
  WriteProfile("");
  const std::string profile = dir / "QUORVIX.INI";
  const pid_t holder = HoldFlock(profile);
  ASSERT_GT(holder, 0);
  Start();
  WaitOnline();
  counter.Print("05,1,001,1,1000.00\r\n05,EOP\r\n");
  EXPECT_NE(FiledBytes("05", 20).find("05,1,001,1,1000.00"), std::string::npos);
  EXPECT_EQ(Stop(), 0);
  EXPECT_NE(Profile().find("Dir=" + DataDir()), std::string::npos) << "rewritten on its settings";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

// Entries of a shared event log may hold any bytes: on a terminal --print-log shows their
// control sequences (ESC, OSC, CSI as 0x9B) as '?', and into a file or pipe it lists them as
// they are.
TEST(CaptureCommandLine, PrintLogTellsATerminalNoControlSequences) {
  TempDir dir;
  const std::string log = dir / "QUORVIX.LOG";
  const std::string planted = "05/21/96 14:02:34  \x1b]0;owned\x07\x1b[2J\x9b" "31mX \xc2\x9b" "1m \xc3\xb6";
  WriteFileBytes(log, std::string("\x01\x00", 2) + logformat::MakeEntry(planted));
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int tty = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    ::tcgetattr(tty, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(tty, TCSANOW, &tio);
    ::dup2(tty, 1);
    ::execl(QUORVIX_CAPTURE, QUORVIX_CAPTURE, "--print-log", log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  char buffer[512];
  ASSERT_TRUE(WaitFor([&] {
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown.find('\n') != std::string::npos;
  })) << shown;
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_EQ(shown, "05/21/96 14:02:34  ?]0;owned??[2J?31mX ?1m \xc3\xb6\n") << Hex(shown);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string out = dir / "out.txt";
  ASSERT_EQ(std::system((std::string(QUORVIX_CAPTURE) + " --print-log " + log + " > " + out).c_str()), 0);
  EXPECT_EQ(ReadFileBytes(out), planted + "\n");
}

// Another user's flock on the output file being written and on the event log holds nothing:
// every line is filed at once and the log goes on.
TEST_F(CaptureTest, AForeignFlockOnTheOutputFileAndTheLogHoldsNothing) {
  WriteProfile("");
  Start();
  WaitOnline();
  counter.Print("05,1,001,1,1000.00\r\n");
  ASSERT_TRUE(WaitFor([&] { return Files("05").size() == 1; }));
  const std::string file = DataDir() + "05/" + Files("05")[0];
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(file).find("05,1,001") != std::string::npos; }));
  std::vector<pid_t> holders;
  for (const std::string& path : {file, DataDir() + "QUORVIX.LOG"}) {
    const pid_t holder = HoldFlock(path);
    ASSERT_GT(holder, 0) << path;
    holders.push_back(holder);
  }
  counter.Print("05,1,002,1,1001.00\r\n05,1,003,1,1002.00\r\n05,EOP\r\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(file).find("05,EOP") != std::string::npos; })) << Err();
  EXPECT_TRUE(WaitFor([&] {
    const auto log = Log();
    return !log.empty() && log.back().rfind("Finished writing 05/", 0) == 0;
  })) << Err();
  EXPECT_EQ(Err().find("Output error"), std::string::npos) << Err();
  EXPECT_EQ(Stop(), 0);
  for (const pid_t holder : holders) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
}

// A relative [Data] Dir would hang on whatever folder the program was started in, where links
// below it could not be held off: it is refused as an output error (the protocol goes to the
// fallback file, as for any folder that cannot be made), and nothing is made there.
TEST_F(CaptureTest, ARelativeDataDirIsRefusedAsAnOutputError) {
  WriteFileBytes(dir / "QUORVIX.INI", "[Data]\nDir=lab\n[Devices]\nCOM1=" + counter.Link() + "\n");
  const fs::path here = fs::current_path();
  fs::current_path(dir.Path());
  Start({"--quiet"});
  fs::current_path(here);
  WaitOnline();
  counter.Print("05,1,001,1,1000.00\r\n05,EOP\r\n");
  EXPECT_TRUE(WaitFor([&] { return Err().find("cannot make lab05/: Invalid argument") != std::string::npos; }))
      << Err();
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(dir / "home/RECOVER.TXT").find("05,EOP") != std::string::npos; }))
      << Err();
  EXPECT_EQ(Stop(), 0);
  EXPECT_FALSE(fs::exists(dir / "lab05"));
  EXPECT_FALSE(fs::exists(dir / "labQUORVIX.LOG"));
  EXPECT_FALSE(fs::exists(dir / "lab"));
}

// What is found in the lock folder in the place of the port's lock file: a lock file of a
// process that has gone, or a FIFO anybody may make there. Neither holds the program up: it
// goes online with its own lock file, files, and gives the lock file up at SIGTERM.
TEST_F(CaptureTest, AStaleLockFileOrAFifoInTheLockFolderIsTakenOver) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  fs::create_directories(dir / "locks");
  SetEnv("QUORVIX_LOCK_DIR", dir / "locks");
  WriteProfile("");
  std::string name = fs::read_symlink(counter.Link()).string().substr(5);
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lockFile = dir / ("locks/LCK.." + name);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a process that has gone");
    fs::remove(lockFile);
    if (fifo) {
      ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0);
    } else {
      WriteFileBytes(lockFile, "     " + std::to_string(gone) + "\n");
    }
    Start();
    WaitOnline();
    const std::string content = ReadFileBytes(lockFile);
    EXPECT_EQ(content.size(), 11u) << content;
    EXPECT_NE(content, "     " + std::to_string(gone) + "\n");
    EXPECT_EQ(Stop(), 0);
    EXPECT_FALSE(fs::exists(lockFile));
  }
}

// Two programs, two counters, one data folder: their protocols of one number go into files of
// their own, every line whole and in order, and both programs' entries are in the one log.
TEST_F(CaptureTest, TwoProgramsOnOneDataFolderNeverShareAFile) {
  WriteProfile("");
  Counter second(dir / "tty-second");
  WriteFileBytes(dir / "second.ini", "[Data]\nDir=" + DataDir() + "\n[Devices]\nCOM1=" + second.Link() + "\n");
  Start();
  WaitOnline();
  const pid_t other = ::fork();
  if (other == 0) {
    ::setenv("QUORVIX_PROFILE", (dir / "second.ini").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    const int err = ::open((dir / "second.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::execl(QUORVIX_CAPTURE, QUORVIX_CAPTURE, "--quiet", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(dir / "second.err").find("Online") != std::string::npos; }));
  counter.Print("05,1,A00\r\n");
  second.Print("05,1,B00\r\n");
  for (int i = 1; i < 200; ++i) {
    char a[32];
    char b[32];
    std::snprintf(a, sizeof a, "05,1,A%02d\r\n", i % 100);
    std::snprintf(b, sizeof b, "05,1,B%02d\r\n", i % 100);
    counter.Print(a);
    second.Print(b);
  }
  counter.Print("05,EOP\r\n");
  second.Print("05,EOP\r\n");
  ASSERT_TRUE(WaitFor([&] {
    const auto names = Files("05");
    if (names.size() != 2) return false;
    for (const auto& name : names) {
      if (ReadFileBytes(DataDir() + "05/" + name).find("05,EOP") == std::string::npos) return false;
    }
    return true;
  })) << Err() << ReadFileBytes(dir / "second.err");
  for (const auto& name : Files("05")) {
    const std::string bytes = ReadFileBytes(DataDir() + "05/" + name);
    const char who = bytes.find("05,1,A00") != std::string::npos ? 'A' : 'B';
    std::string expected = std::string("05,1,") + who + "00\r\n";
    for (int i = 1; i < 200; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "05,1,%c%02d\r\n", who, i % 100);
      expected += line;
    }
    expected += "05,EOP\r\n";
    EXPECT_NE(bytes.find(expected), std::string::npos) << name << ":\n" << bytes;
    EXPECT_EQ(bytes.find(who == 'A' ? ",B" : ",A"), std::string::npos) << name;
  }
  ::kill(other, SIGTERM);
  int status = 0;
  ::waitpid(other, &status, 0);
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Online"), 2) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Offline"), 2) << ::testing::PrintToString(log);
}

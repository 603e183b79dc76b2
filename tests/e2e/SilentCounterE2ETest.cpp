// quorvix-capture on the simulator's pseudo-terminal, with a counter that stops half way
// through a protocol for longer than [Watch] SilentMinutes: the silence is told once on
// standard error, cleared once by the next line, and both are in the event log.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LogEntries.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program of the test's own, its standard output and error in files; killed if still there
// at the end.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& out, const std::string& err) {
    m_pid = ::fork();
    if (m_pid != 0) return;
    for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat st {};
    if (::fstat(e, &st) == 0) {
      // As systemd names the stream it connects to standard error: every line gets its priority.
      const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
    }
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ~Program() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] bool Started() const { return m_pid > 0; }
  // Sends SIGTERM and waits for the exit: its status, or -1.
  int Stop() {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 15s);
    if (!ended) return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
};

// A socket of the test's own where the program tells systemd how it is (NOTIFY_SOCKET): the
// STATUS= lines received so far.
class StatusSocket {
 public:
  explicit StatusSocket(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  }
  ~StatusSocket() { ::close(m_fd); }
  StatusSocket(const StatusSocket&) = delete;
  StatusSocket& operator=(const StatusSocket&) = delete;

  const std::vector<std::string>& Statuses() {
    char buffer[64 * 1024];
    for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;) {
      std::istringstream message(std::string(buffer, static_cast<std::size_t>(n)));
      for (std::string line; std::getline(message, line);) {
        if (line.rfind("STATUS=", 0) == 0) m_statuses.push_back(line.substr(7));
      }
    }
    return m_statuses;
  }
  bool Saw(const std::string& part) {
    for (const std::string& status : Statuses()) {
      if (status.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  int m_fd = -1;
  std::vector<std::string> m_statuses;
};

// "HH:MM" as minutes of the day.
int MinuteOfDay(const std::string& hhmm) { return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2)); }

TEST(SilentCounterE2E, ToldOnceOnStandardErrorClearedOnceByTheNextLineAndLogged) {
  TempDir dir;
  const std::string data = dir / "data/";
  fs::create_directories(data);
  fs::create_directories(dir / "home");
  const std::string link = dir / "counter";
  WriteFileBytes(dir / "QUORVIX.INI", "[Data]\nDir=" + data + "\n[Devices]\nCOM1=" + link +
                                          "\n[Watch]\nSilentMinutes=1\n");

  // The simulator's first protocol: three lines, then 72 s of nothing (the watch looks every
  // 5 s, so it tells within 65 s), then the rest. It begins once the program has the port.
  Program counter({QUORVIX_COUNTER_SIM, "--baud", "0", "--protocols", "1", "--after", "4",
                   "--stall", "72", "--link", link},
                  {}, dir / "sim.out", dir / "sim.err");
  ASSERT_TRUE(counter.Started());
  ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(link); }, 10s)) << ReadFileBytes(dir / "sim.err");

  const std::string errPath = dir / "err";
  const std::string profileEnv = "QUORVIX_PROFILE=" + (dir / "QUORVIX.INI");
  const std::string homeEnv = "HOME=" + (dir / "home");
  // Playing systemd as well: the status line says the counter is silent while it is.
  StatusSocket systemd(dir / "notify");
  const std::string notifyEnv = "NOTIFY_SOCKET=" + (dir / "notify");
  Program capture({QUORVIX_CAPTURE, "--quiet"}, {profileEnv, homeEnv, notifyEnv}, dir / "out",
                  errPath);
  ASSERT_TRUE(capture.Started());
  const auto err = [&] { return ReadFileBytes(errPath); };
  ASSERT_TRUE(WaitFor([&] { return Count(err(), "Quorvix Monitor - Online") == 1; }, 10s)) << err();

  const std::string silent = "<4>quorvix-capture: fault: Counter silent since ";
  const std::string over = "<6>quorvix-capture: fault over\n";
  ASSERT_TRUE(WaitFor([&] { return Count(err(), silent) == 1; }, 90s)) << err();
  EXPECT_EQ(Count(err(), over), 0) << "the rest has not come yet: " << err();
  EXPECT_TRUE(WaitFor([&] { return systemd.Saw("; counter silent since "); }, 5s))
      << ::testing::PrintToString(systemd.Statuses());
  ASSERT_TRUE(WaitFor([&] { return Count(err(), over) == 1; }, 30s)) << err();
  EXPECT_TRUE(WaitFor([&] { return !systemd.Statuses().empty() &&
                                   systemd.Statuses().back().find("silent") == std::string::npos; },
                      5s))
      << "the next line clears it: " << ::testing::PrintToString(systemd.Statuses());
  // The protocol ends right after the rest came; nothing more is told of the silence.
  ASSERT_TRUE(WaitFor([&] { return Count(ReadFileBytes(data + "QUORVIX.LOG"), "Finished writing") == 1; }, 10s));
  EXPECT_EQ(capture.Stop(), 0) << err();
  EXPECT_EQ(counter.Stop(), 0);

  const std::string text = err();
  EXPECT_EQ(Count(text, silent), 1) << text;
  EXPECT_EQ(Count(text, over), 1) << text;
  const std::size_t at = text.find(silent) + silent.size();
  EXPECT_EQ(text.substr(at + 5, 16), " in protocol 05\n") << text;
  const std::string since = text.substr(at, 5);
  EXPECT_LT(text.find(silent), text.find("fault over")) << text;

  // The log, as --print-log reads it: the silence behind the protocol's start and its first
  // lines, the resumption before its end.
  const std::string printed = dir / "printed";
  ASSERT_EQ(std::system((std::string(QUORVIX_CAPTURE) + " --print-log " + data + "QUORVIX.LOG > " + printed).c_str()), 0);
  std::vector<std::string> stamps;
  std::vector<std::string> entries;
  std::istringstream lines(ReadFileBytes(printed));
  for (std::string line; std::getline(lines, line);) {
    stamps.push_back(line.substr(0, 17));
    entries.push_back(line.substr(19));
  }
  ASSERT_EQ(entries.size(), 6u) << ReadFileBytes(printed);
  EXPECT_EQ(entries[0], "Online");
  EXPECT_EQ(entries[1].rfind("Started writing 05/", 0), 0u) << entries[1];
  EXPECT_EQ(entries[2], "Counter silent since " + since + " in protocol 05");
  EXPECT_EQ(entries[3], "Counter resumed in protocol 05");
  EXPECT_EQ(entries[4].rfind("Finished writing 05/", 0), 0u) << entries[4];
  EXPECT_EQ(entries[5], "Offline");
  // "since" is the time of the last line, which came with the start.
  const int late = (MinuteOfDay(since) - MinuteOfDay(stamps[1].substr(9, 5)) + 1440) % 1440;
  EXPECT_LE(late, 1) << since << " against " << stamps[1];

  // Every line is filed, the stall changes nothing in the file.
  const std::string file = data + "05/" + entries[1].substr(19);
  const std::string filed = ReadFileBytes(file);
  EXPECT_EQ(Count(filed, "\r\n"), 6) << filed;
  EXPECT_NE(filed.find("05,1,004,4,"), std::string::npos) << filed;
}

}  // namespace

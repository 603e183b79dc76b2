// The Qt/termios serial device on a pseudo-terminal: the line settings it leaves on the
// terminal, notification on line feeds, a hang-up of the other side, and the handles it holds.
#include "platform/qt/QtSerialDevice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/SerialLockFile.h"

namespace {

using namespace std::chrono_literals;

// The lock files go to a folder of the tests' own, never the system's /run/lock.
const std::string& LockFolder() {
  struct Folder {
    Folder() {
      char name[] = "/tmp/quorvix-locks-XXXXXX";
      if (::mkdtemp(name) != nullptr) path = name;
      ::setenv("QUORVIX_LOCK_DIR", path.c_str(), 1);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
  };
  static const Folder folder;
  return folder.path;
}

QCoreApplication& Application() {
  (void)LockFolder();
  static int argc = 1;
  static char name[] = "platform_qt_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until `done` holds or the (generous) deadline has passed.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

// A pseudo-terminal for a device to open: the master side is the counter.
struct Terminal {
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) path = ::ptsname(master);
  }
  ~Terminal() {
    if (master >= 0) ::close(master);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int master = -1;
  std::string path;
};

// The handles this process holds.
int OpenHandles() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

// Without CAP_SYS_ADMIN in this thread's effective set while it lives (root opens an exclusive
// terminal all the same; a user does not), and with it again afterwards.
class WithoutAdminRights {
 public:
  WithoutAdminRights() {
    if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
    dropped[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
    m_bDropped = ::syscall(SYS_capset, &m_header, dropped) == 0;
  }
  ~WithoutAdminRights() {
    if (m_bDropped) (void)::syscall(SYS_capset, &m_header, m_saved);
  }
  WithoutAdminRights(const WithoutAdminRights&) = delete;
  WithoutAdminRights& operator=(const WithoutAdminRights&) = delete;

 private:
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2]{};
  bool m_bDropped = false;
};

class QtSerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)Application();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(m_master, 0);
    ASSERT_EQ(::grantpt(m_master), 0);
    ASSERT_EQ(::unlockpt(m_master), 0);
    m_slavePath = ::ptsname(m_master);
    // A second handle on the same terminal, to read back what the device set.
    m_probe = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(m_probe, 0);
    ASSERT_TRUE(device.Open(m_slavePath));
  }
  void TearDown() override {
    (void)device.Close();
    CloseMaster();
    if (m_probe >= 0) ::close(m_probe);
  }
  int m_master = -1;
  void CloseMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
  }
  void Print(const std::string& bytes) {
    ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  [[nodiscard]] bool Exclusive() const {
    int exclusive = -1;
    EXPECT_EQ(::ioctl(m_probe, TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
  }
  [[nodiscard]] termios Line() const {
    termios tio{};
    EXPECT_EQ(::tcgetattr(m_probe, &tio), 0);
    return tio;
  }
  std::string ReadAll() {
    std::string got;
    char buffer[256];
    for (int r = device.Read(buffer, 256); r != 0; r = device.Read(buffer, 256)) {
      got.append(buffer, static_cast<std::size_t>(r < 0 ? -r : r));
    }
    return got;
  }

  QtSerialDevice device;
  std::string m_slavePath;

 private:
  int m_probe = -1;
};

// What a pseudo-terminal keeps of the mode: everything but data bits and parity, which it has
// not got.
TEST_F(QtSerialDeviceTest, ConfiguresARawMarkedNonWaitingLineWithHardwareFlowControl) {
  ASSERT_EQ(device.Configure("COM1:9600,e,7,1"), ConfigureResult::kOk);
  const termios tio = Line();
  EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_NE(tio.c_cflag & CRTSCTS, 0u) << "RTS/CTS flow control";
  EXPECT_NE(tio.c_cflag & CREAD, 0u);
  EXPECT_EQ(tio.c_cflag & CSTOPB, 0u) << "one stop bit";
  EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK))
      << "damaged characters marked in band";
  EXPECT_EQ(tio.c_iflag & (IGNPAR | ISTRIP | IGNBRK | BRKINT), 0u) << "nothing dropped or cut";
  EXPECT_EQ(tio.c_iflag & (INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF), 0u) << "nothing translated";
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u) << "raw input, no echo";
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);

  ASSERT_EQ(device.Configure("COM2:1200,n,8,2"), ConfigureResult::kOk);
  const termios two = Line();
  EXPECT_EQ(::cfgetispeed(&two), static_cast<speed_t>(B1200));
  EXPECT_NE(two.c_cflag & CSTOPB, 0u) << "two stop bits";
}

TEST_F(QtSerialDeviceTest, AModeTextItCannotUseIsRefusedAsSuch) {
  for (const char* text : {"COM1:0,?,7,0", "COM1:9600,e,7", "COM1:4711,e,7,1"}) {
    EXPECT_EQ(device.Configure(text), ConfigureResult::kBadModeText) << text;
  }
  EXPECT_TRUE(device.IsOpen());
}

TEST_F(QtSerialDeviceTest, NotifiesWhenALineFeedHasArrivedAndReadsWithoutWaiting) {
  ASSERT_EQ(device.Configure("COM1:9600,e,7,1"), ConfigureResult::kOk);
  int notifications = 0;
  device.EnableNotification([&] { ++notifications; });
  char buffer[256];
  EXPECT_EQ(device.Read(buffer, 256), 0) << "nothing there: no wait, nothing read";
  Print("05,1,");
  Print(std::string("001\xFF\r\n", 6));
  ASSERT_TRUE(RunUntil([&] { return notifications > 0; }));
  EXPECT_EQ(ReadAll(), std::string("05,1,001\xFF\r\n", 11)) << "a literal FF passes unchanged";
  EXPECT_EQ(device.GetCommError(), 0);
}

// At the pace of the line the characters come one by one; only the one that ends the line is
// told, and every character is read, in order.
TEST_F(QtSerialDeviceTest, CharactersOneByOneAreToldOncePerLine) {
  ASSERT_EQ(device.Configure("COM1:9600,n,8,1"), ConfigureResult::kOk);
  int notifications = 0;
  std::string got;
  device.EnableNotification([&] {
    ++notifications;
    got += ReadAll();
  });
  RunUntil([] { return false; }, 20ms);  // the look at what came before enabling
  const std::string lines = "05,1,001,1,1000.00\r\n05,1,002,2,1100.00\r\n05,EOP\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Print(lines.substr(i, 1));
    // Each character on its own wake-up.
    RunUntil([] { return false; }, 2ms);
  }
  ASSERT_TRUE(RunUntil([&] { return got.size() >= lines.size(); }));
  EXPECT_EQ(got, lines);
  RunUntil([] { return false; }, 50ms);
  EXPECT_EQ(notifications, 3);
}

// A counter that prints a line longer than the device's queue without a line feed is not held
// up for ever: a full queue is told like a line feed, and the reader that drains it on each
// notification takes the whole line.
TEST_F(QtSerialDeviceTest, AFullQueueWithoutALineFeedIsToldAsWell) {
  ASSERT_EQ(device.Configure("COM1:9600,n,8,1"), ConfigureResult::kOk);
  std::string got;
  device.EnableNotification([&] { got += ReadAll(); });
  const std::string line = std::string(3 * 1024 * 1024, '7') + "\n";  // more than the queue (1 MiB)
  std::size_t sent = 0;
  const int flags = ::fcntl(m_master, F_GETFL);
  ASSERT_EQ(::fcntl(m_master, F_SETFL, flags | O_NONBLOCK), 0);
  ASSERT_TRUE(RunUntil([&] {
    const ssize_t n = ::write(m_master, line.data() + sent, line.size() - sent);
    if (n > 0) sent += static_cast<std::size_t>(n);
    return sent == line.size() && got.size() == line.size();
  })) << "sent " << sent << ", read " << got.size();
  (void)::fcntl(m_master, F_SETFL, flags);
}

// The line is read while the event loop is held up (a long paint, a slow disk): the counter
// can go on printing beyond what the terminal itself holds (a pseudo-terminal about 20 KiB),
// into the device's queue, nothing is lost, and the lines are told once the loop runs again.
TEST_F(QtSerialDeviceTest, TheLineIsReadWhileTheEventLoopIsHeldUp) {
  ASSERT_EQ(device.Configure("COM1:9600,n,8,1"), ConfigureResult::kOk);
  std::string got;
  device.EnableNotification([&] { got += ReadAll(); });
  RunUntil([] { return false; }, 20ms);
  std::string lines;
  for (int i = 0; lines.size() < 60 * 1024; ++i) lines += "05,1," + std::to_string(100000 + i) + ",1,1000.00\r\n";
  const int flags = ::fcntl(m_master, F_GETFL);
  ASSERT_EQ(::fcntl(m_master, F_SETFL, flags | O_NONBLOCK), 0);
  std::size_t sent = 0;
  const auto end = std::chrono::steady_clock::now() + 5s;
  // No event loop here: only the device's own reader takes what the terminal holds.
  while (sent < lines.size() && std::chrono::steady_clock::now() < end) {
    const ssize_t n = ::write(m_master, lines.data() + sent, lines.size() - sent);
    if (n > 0) sent += static_cast<std::size_t>(n);
    else std::this_thread::sleep_for(1ms);
  }
  (void)::fcntl(m_master, F_SETFL, flags);
  EXPECT_EQ(sent, lines.size()) << "the counter was held up while the program was busy";
  EXPECT_TRUE(got.empty()) << "told from the event loop only";
  ASSERT_TRUE(RunUntil([&] { return got.size() >= sent; }));
  EXPECT_EQ(got, lines.substr(0, sent));
}

TEST_F(QtSerialDeviceTest, AHangUpClosesTheDeviceOnceAndKeepsWhatItHadReceived) {
  ASSERT_EQ(device.Configure("COM1:9600,e,7,1"), ConfigureResult::kOk);
  int lost = 0;
  device.SetLostHandler([&] { ++lost; });
  int notifications = 0;
  device.EnableNotification([&] { ++notifications; });
  Print("05,1,002\r\n");
  ASSERT_TRUE(RunUntil([&] { return notifications > 0; }));
  CloseMaster();
  ASSERT_TRUE(RunUntil([&] { return lost > 0; }));
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(ReadAll(), "05,1,002\r\n") << "received before the hang-up, still readable";
  // Once closed, nothing more comes of the hang-up.
  RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(lost, 1);
}

// Whatever the device does not read the terminal holds until it does: Qt, which has the port
// open too, never takes a character into a buffer of its own, however long the event loop runs
// while nobody reads.
TEST_F(QtSerialDeviceTest, WhatTheDeviceHasNotReadWaitsInTheTerminalForIt) {
  ASSERT_EQ(device.Configure("COM1:9600,n,8,1"), ConfigureResult::kOk);
  int notifications = 0;
  device.EnableNotification([&] { ++notifications; });
  std::string lines;
  for (int i = 0; lines.size() < 3 * 1024 * 1024; ++i) lines += "05,1," + std::to_string(100000 + i) + ",1,1000.00\r\n";
  const int flags = ::fcntl(m_master, F_GETFL);
  ASSERT_EQ(::fcntl(m_master, F_SETFL, flags | O_NONBLOCK), 0);
  // Until the device's queue and the terminal are full: the counter is held up.
  std::size_t sent = 0;
  auto progress = std::chrono::steady_clock::now();
  RunUntil([&] {
    const ssize_t n = ::write(m_master, lines.data() + sent, lines.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      progress = std::chrono::steady_clock::now();
    }
    return sent == lines.size() || std::chrono::steady_clock::now() - progress > 300ms;
  });
  (void)::fcntl(m_master, F_SETFL, flags);
  EXPECT_LT(sent, lines.size()) << "held up while nobody reads";
  EXPECT_GT(notifications, 0);
  RunUntil([] { return false; }, 100ms);
  std::string got;
  ASSERT_TRUE(RunUntil([&] {
    got += ReadAll();
    return got.size() >= sent;
  }, 5s)) << "read " << got.size() << " of " << sent;
  EXPECT_EQ(got, lines.substr(0, sent));
}

// Qt makes the terminal exclusive when it opens it, and the device opens its own handle within
// that: a second program cannot open the port, and the exclusion ends with the close.
TEST_F(QtSerialDeviceTest, TheTerminalIsExclusiveWhileTheDeviceHasItOpen) {
  EXPECT_TRUE(Exclusive());
  ASSERT_TRUE(device.Close());
  EXPECT_FALSE(Exclusive());
}

TEST(QtSerialDeviceOpen, AUserWithoutAdminRightsOpensTheExclusiveTerminalAndReadsIt) {
  (void)Application();
  Terminal terminal;
  ASSERT_FALSE(terminal.path.empty());
  const WithoutAdminRights user;
  QtSerialDevice device;
  ASSERT_TRUE(device.Open(terminal.path)) << device.LastOpenError().details;
  ASSERT_EQ(device.Configure("COM1:9600,n,8,1"), ConfigureResult::kOk);
  const int other = ::open(terminal.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int otherError = errno;
  if (other >= 0) ::close(other);
  EXPECT_LT(other, 0) << "another program opened the port";
  EXPECT_EQ(otherError, EBUSY);
  int notifications = 0;
  device.EnableNotification([&] { ++notifications; });
  const std::string line = "05,1,001,1,1000.00\r\n";
  ASSERT_EQ(::write(terminal.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ASSERT_TRUE(RunUntil([&] { return notifications > 0; }));
  char buffer[256];
  const int n = device.Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), line);
  EXPECT_TRUE(device.Close());
}

// Each way the device lets go of a port closes every handle it opened for it.
TEST(QtSerialDeviceOpen, EveryWayOfLettingGoOfThePortClosesItsHandles) {
  (void)Application();
  const struct {
    const char* how;
    std::function<void(std::unique_ptr<QtSerialDevice>&, Terminal&)> letGo;
  } ways[] = {
      {"closed", [](std::unique_ptr<QtSerialDevice>& device, Terminal&) { EXPECT_TRUE(device->Close()); }},
      {"destroyed", [](std::unique_ptr<QtSerialDevice>& device, Terminal&) { device.reset(); }},
      {"opened again", [](std::unique_ptr<QtSerialDevice>& device, Terminal&) {
         Terminal next;
         ASSERT_TRUE(device->Open(next.path));
         EXPECT_TRUE(device->Close());
       }},
      {"hung up", [](std::unique_ptr<QtSerialDevice>& device, Terminal& terminal) {
         int lost = 0;
         device->SetLostHandler([&] { ++lost; });
         ::close(terminal.master);
         terminal.master = -1;
         ASSERT_TRUE(RunUntil([&] { return lost > 0; }));
         EXPECT_FALSE(device->IsOpen());
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    RunUntil([] { return false; }, 20ms);  // what an earlier device left to the event loop
    const int before = OpenHandles();
    {
      Terminal terminal;
      auto device = std::make_unique<QtSerialDevice>();
      ASSERT_TRUE(device->Open(terminal.path));
      ASSERT_EQ(device->Configure("COM1:9600,n,8,1"), ConfigureResult::kOk);
      EXPECT_GE(OpenHandles(), before + 3) << "the counter's side, Qt's handle and the device's own";
      way.letGo(device, terminal);
      RunUntil([] { return false; }, 20ms);
      EXPECT_EQ(OpenHandles(), before + (terminal.master >= 0 ? 1 : 0)) << "besides the counter's side";
    }
  }
}

TEST(QtSerialDeviceOpen, AMissingDeviceFailsToOpen) {
  (void)Application();
  QtSerialDevice device;
  EXPECT_FALSE(device.Open("/nonexistent/counter"));
  EXPECT_FALSE(device.IsOpen());
  const SerialOpenError error = device.LastOpenError();
  EXPECT_EQ(error.path, "/nonexistent/counter");
  EXPECT_EQ(error.error, ENOENT);
  EXPECT_EQ(error.details.rfind("Device: /nonexistent/counter\nReason: it does not exist", 0), 0u) << error.details;
  EXPECT_TRUE(device.Close());
}

// The locks of an open port and of another program's, each side's view.

std::string LockFileOf(const std::string& device) { return LockFolder() + "/LCK.." + SerialLockName(device); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether another open of `device` can take the lock that serial programs take on it.
bool DeviceLockFree(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// What waits unread in the terminal for the next reader.
std::string Unread(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "(cannot open)";
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return got;
}

TEST(QtSerialDeviceLocks, ThePortIsLockedWhileOpenAndLetGoAtEveryClose) {
  (void)Application();
  for (const bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hung up" : "closed");
    Terminal terminal;
    QtSerialDevice device;
    ASSERT_TRUE(device.Open(terminal.path)) << device.LastOpenError().details;
    EXPECT_EQ(Slurp(LockFileOf(terminal.path)), SerialLockContent(::getpid()));
    EXPECT_FALSE(DeviceLockFree(terminal.path));
    if (hangUp) {
      int lost = 0;
      device.SetLostHandler([&] { ++lost; });
      ::close(terminal.master);
      terminal.master = -1;
      ASSERT_TRUE(RunUntil([&] { return lost > 0; }));
    } else {
      EXPECT_TRUE(device.Close());
      EXPECT_TRUE(DeviceLockFree(terminal.path));
    }
    EXPECT_FALSE(std::ifstream(LockFileOf(terminal.path)).good()) << "the lock file is gone";
  }
}

TEST(QtSerialDeviceLocks, APathThroughALinkLocksTheDeviceItLeadsTo) {
  (void)Application();
  Terminal terminal;
  char name[] = "/tmp/quorvix-by-id-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string link = std::string(name) + "/usb-Counter_A1-if00";
  ASSERT_EQ(::symlink(terminal.path.c_str(), link.c_str()), 0);
  {
    QtSerialDevice device;
    ASSERT_TRUE(device.Open(link)) << device.LastOpenError().details;
    EXPECT_EQ(SerialLockName(link), "pts_" + terminal.path.substr(terminal.path.find_last_of('/') + 1));
    EXPECT_EQ(Slurp(LockFileOf(terminal.path)), SerialLockContent(::getpid()));
    EXPECT_FALSE(DeviceLockFree(terminal.path));
  }
  EXPECT_TRUE(DeviceLockFree(terminal.path));
  (void)::unlink(link.c_str());
  (void)::rmdir(name);
}

// A process that runs until the test ends it.
class Sleeper {
 public:
  Sleeper() {
    m_pid = ::fork();
    if (m_pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~Sleeper() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  [[nodiscard]] pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = 0;
};

// Another program's lock file: the port is refused before it is opened, the program is named,
// and what the counter sent waits for that program.
TEST(QtSerialDeviceLocks, AnotherProgramsLockFileRefusesThePortAndNothingIsRead) {
  (void)Application();
  Terminal terminal;
  Sleeper other;
  {
    std::ofstream(LockFileOf(terminal.path)) << SerialLockContent(other.Pid());
  }
  const std::string line = "05,1,001\r\n";
  ASSERT_EQ(::write(terminal.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  QtSerialDevice device;
  EXPECT_FALSE(device.Open(terminal.path));
  EXPECT_FALSE(device.IsOpen());
  const std::string details = device.LastOpenError().details;
  EXPECT_NE(details.find("Reason: it is in use by another program: "), std::string::npos) << details;
  EXPECT_NE(details.find("process " + std::to_string(other.Pid()) + " (lock file " + LockFileOf(terminal.path) + ")."),
            std::string::npos)
      << details;
  EXPECT_EQ(Slurp(LockFileOf(terminal.path)), SerialLockContent(other.Pid())) << "their lock stays";
  EXPECT_NE(Unread(terminal.path).find("05,1,001"), std::string::npos);
  (void)::unlink(LockFileOf(terminal.path).c_str());
}

// What is left in the lock's place by a program that has gone, or planted there, does not keep
// the port nor hold the program up.
TEST(QtSerialDeviceLocks, AStaleLockFileOrAFifoInItsPlaceIsTakenOver) {
  (void)Application();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a process that has gone");
    Terminal terminal;
    if (fifo) {
      ASSERT_EQ(::mkfifo(LockFileOf(terminal.path).c_str(), 0666), 0);
    } else {
      std::ofstream(LockFileOf(terminal.path)) << SerialLockContent(gone);
    }
    QtSerialDevice device;
    ASSERT_TRUE(device.Open(terminal.path)) << device.LastOpenError().details;
    EXPECT_EQ(Slurp(LockFileOf(terminal.path)), SerialLockContent(::getpid()));
    EXPECT_TRUE(device.Close());
  }
}

// The serial library keeps a lock file of its own in the system's lock folder and would wait
// for ever on a FIFO put in its place by anybody (the folder is everybody's): the FIFO is
// taken away first. The test's FIFO is named after its own terminal and is gone afterwards.
TEST(QtSerialDeviceLocks, AFifoInTheSystemsLockFolderHoldsNothingUp) {
  (void)Application();
  if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock cannot be written";
  Terminal terminal;
  const std::string planted = "/run/lock/LCK.." + SerialLockName(terminal.path);
  ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
  QtSerialDevice device;
  const bool opened = device.Open(terminal.path);
  struct stat st {};
  const bool fifoLeft = ::lstat(planted.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  if (fifoLeft) (void)::unlink(planted.c_str());
  EXPECT_TRUE(opened) << device.LastOpenError().details;
  EXPECT_FALSE(fifoLeft);
  EXPECT_TRUE(device.Close());
}

// picocom and tio, the serial programs of the same machine: each refuses the port while this
// program holds it, and this program refuses it while one of them does.
struct Peer {
  const char* program;
  std::vector<std::string> args;  // the device follows
  bool echoesAtOnce;              // writes what it receives at once (tio buffers it into a file)
};

bool Installed(const char* program) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (::access((std::string(folder) + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A peer on `device`, its standard input a pipe that stays open (it would end at the end of
// its input) and its output in `outputFile`.
class RunningPeer {
 public:
  RunningPeer(const Peer& peer, const std::string& device, const std::string& outputFile) {
    int input[2];
    EXPECT_EQ(::pipe(input), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(input[0], 0);
      const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close(input[1]);
      std::vector<std::string> args{peer.program};
      args.insert(args.end(), peer.args.begin(), peer.args.end());
      args.push_back(device);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp(peer.program, argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    m_input = input[1];
  }
  ~RunningPeer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_input);
  }
  RunningPeer(const RunningPeer&) = delete;
  RunningPeer& operator=(const RunningPeer&) = delete;
  [[nodiscard]] pid_t Pid() const { return m_pid; }
  // The exit status once it has ended by itself (-1: still running at the deadline).
  int WaitForEnd() {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  pid_t m_pid = 0;
  int m_input = -1;
};

const Peer kPeers[] = {
    {"picocom", {"-q"}, true},
    {"tio", {}, false},
};

// Runs `check` for each peer that is installed; false when none is.
bool ForEachInstalledPeer(const std::function<void(const Peer&)>& check) {
  bool tried = false;
  for (const Peer& peer : kPeers) {
    if (!Installed(peer.program)) continue;
    tried = true;
    SCOPED_TRACE(peer.program);
    check(peer);
  }
  return tried;
}

TEST(QtSerialDeviceLocks, APortThatPicocomOrTioHoldsIsRefusedAndTheirStreamIsWhole) {
  (void)Application();
  if (!ForEachInstalledPeer([](const Peer& peer) {
    Terminal terminal;
    const std::string output = LockFolder() + "/" + peer.program + ".out";
    RunningPeer running(peer, terminal.path, output);
    struct stat st {};
    ASSERT_EQ(::stat(terminal.path.c_str(), &st), 0);
    ASSERT_TRUE(RunUntil([&] { return DeviceLockHolder(st.st_dev, st.st_ino).pid == running.Pid(); }))
        << Slurp(output);
    QtSerialDevice device;
    EXPECT_FALSE(device.Open(terminal.path));
    EXPECT_FALSE(device.IsOpen());
    const std::string details = device.LastOpenError().details;
    EXPECT_NE(details.find(std::string("Reason: it is in use by another program: ") + peer.program + ", process " +
                           std::to_string(running.Pid()) + " (lock on the device)."),
              std::string::npos)
        << details;
    EXPECT_FALSE(std::ifstream(LockFileOf(terminal.path)).good());
    EXPECT_EQ(DeviceLockHolder(st.st_dev, st.st_ino).pid, running.Pid()) << "the peer keeps the port";
    // The counter's line goes to the peer whole.
    const std::string line = "05,1,001,1,1000.00\r\n";
    ASSERT_EQ(::write(terminal.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    if (peer.echoesAtOnce) {
      EXPECT_TRUE(RunUntil([&] { return Slurp(output).find("05,1,001,1,1000.00") != std::string::npos; }))
          << Slurp(output);
    }
    (void)::unlink(output.c_str());
  })) {
    GTEST_SKIP() << "neither picocom nor tio is installed";
  }
}

TEST(QtSerialDeviceLocks, PicocomAndTioRefuseAPortThatThisProgramHolds) {
  (void)Application();
  if (!ForEachInstalledPeer([](const Peer& peer) {
    Terminal terminal;
    QtSerialDevice device;
    ASSERT_TRUE(device.Open(terminal.path)) << device.LastOpenError().details;
    ASSERT_EQ(device.Configure("COM1:9600,n,8,1"), ConfigureResult::kOk);
    int notifications = 0;
    device.EnableNotification([&] { ++notifications; });
    const std::string output = LockFolder() + "/" + peer.program + ".out";
    RunningPeer running(peer, terminal.path, output);
    const int status = running.WaitForEnd();
    const std::string said = Slurp(output);
    EXPECT_NE(status, 0) << said;
    EXPECT_NE(status, -1) << "still running: " << said;
    EXPECT_TRUE(said.find("lock") != std::string::npos || said.find("busy") != std::string::npos) << said;
    // Every byte is still this program's.
    const std::string line = "05,1,001,1,1000.00\r\n";
    ASSERT_EQ(::write(terminal.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return notifications > 0; }));
    char buffer[256];
    const int n = device.Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), line);
    EXPECT_TRUE(device.Close());
    (void)::unlink(output.c_str());
  })) {
    GTEST_SKIP() << "neither picocom nor tio is installed";
  }
}

}  // namespace

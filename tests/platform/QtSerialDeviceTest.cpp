// The Qt/termios serial device on a pseudo-terminal: the line settings it leaves on the
// terminal, notification on line feeds, and a hang-up of the other side.
#include "platform/qt/QtSerialDevice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace std::chrono_literals;

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "reception_qt_tests";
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
  const std::string line = std::string(200 * 1024, '7') + "\n";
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

}  // namespace

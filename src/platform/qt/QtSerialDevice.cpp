#include "platform/qt/QtSerialDevice.h"

#include <QMetaObject>
#include <QTimer>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/SerialModeText.h"

namespace {

// Our queue holds at most this much before the kernel's buffer (and then RTS) fill.
constexpr std::size_t kQueueHighWater = 1024 * 1024;
constexpr std::size_t kReadSize = 4096;
// A read of fewer bytes than this is a counter printing at its pace: the reader waits
// kTrickleWaitMs before it looks again (at 9600 baud about ten characters a wake-up).
constexpr std::size_t kTrickleBytes = 64;
constexpr int kTrickleWaitMs = 10;

speed_t SpeedOf(int baud) {
  switch (baud) {
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

QSerialPort::Parity QtParity(SerialMode::Parity parity) {
  switch (parity) {
    case SerialMode::Parity::kNone: return QSerialPort::NoParity;
    case SerialMode::Parity::kEven: return QSerialPort::EvenParity;
    case SerialMode::Parity::kOdd: return QSerialPort::OddParity;
    case SerialMode::Parity::kMark: return QSerialPort::MarkParity;
    case SerialMode::Parity::kSpace: return QSerialPort::SpaceParity;
  }
  return QSerialPort::NoParity;
}

}  // namespace

QtSerialDevice::QtSerialDevice(QObject* parent) : QObject(parent) {
  connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialDevice::OnErrorOccurred);
}

QtSerialDevice::~QtSerialDevice() {
  m_bClosing = true;
  StopReader();
  CloseReadHandle();
  if (m_port.isOpen()) m_port.close();
  m_lockFile.Release();
}

int QtSerialDevice::OpenReadHandle(const std::string& device) {
  // Opened before the serial library makes the terminal exclusive, which would refuse any
  // further open (but root's).
  return ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void QtSerialDevice::CloseReadHandle() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void QtSerialDevice::FailOpen(const std::string& devicePath, const std::string& reason, bool inUse,
                              const PortHolder& holder) {
  SerialOpenFacts facts;
  if (inUse) {
    facts.path = devicePath;
    facts.error = EBUSY;
    facts.deviceLocked = holder.pid == 0;
    facts.lockPid = holder.pid;
    facts.lockProgram = holder.program;
    facts.lockFile = holder.lockFile;
  } else {
    facts = GatherSerialOpenFacts(devicePath, reason, m_lockFolders);
  }
  m_lastOpenError = SerialOpenError{devicePath, facts.error, SerialOpenDetails(facts)};
}

bool QtSerialDevice::Open(const std::string& devicePath) {
  if (m_port.isOpen()) (void)Close();
  m_queue.Clear();
  m_onLineFeed = nullptr;
  m_onLost = nullptr;
  m_bHangUpPending = false;
  // The device the path leads to (a /dev/serial/by-id/... link resolved): its locks are the
  // port's, whatever name it was reached by.
  std::string device = devicePath;
  if (char* real = ::realpath(devicePath.c_str(), nullptr); real != nullptr) {
    device = real;
    std::free(real);
  }
  // Another program's lock file keeps the port before anything is opened. What else lies in
  // its place is cleared first, in the serial library's folders too: it would wait for ever
  // on a FIFO there.
  std::vector<std::string> folders = m_lockFolders;
  for (const std::string& folder : LibraryLockFolders()) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    const std::string file = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + "LCK.." + SerialLockName(device);
    PortHolder holder;
    int error = 0;
    const LockPlace place = ClearLockPlace(file, holder, error);
    if (place == LockPlace::kHeld) {
      FailOpen(devicePath, {}, true, holder);
      return false;
    }
    if (place == LockPlace::kBlocked) {
      SerialOpenFacts facts;
      facts.path = devicePath;
      facts.error = error;
      facts.blockedLockFile = file;
      m_lastOpenError = SerialOpenError{devicePath, error, SerialOpenDetails(facts)};
      return false;
    }
  }
  // Our read handle holds the lock on the device that other serial programs take (flock), so
  // that they refuse the port while it is ours, and find it refused while it is theirs.
  m_fd = OpenReadHandle(device);
  if (m_fd < 0) {
    FailOpen(devicePath, std::strerror(errno), false, {});
    return false;
  }
  if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    struct stat st {};
    const PortHolder holder = ::fstat(m_fd, &st) == 0 ? DeviceLockHolder(st.st_dev, st.st_ino) : PortHolder{};
    CloseReadHandle();
    FailOpen(devicePath, {}, true, holder);
    return false;
  }
  // Qt opens the port for writing only, so that it never reads it: the reading is ours, on a
  // handle of our own. It makes the terminal exclusive (TIOCEXCL).
  m_port.setPortName(QString::fromLocal8Bit(device.c_str()));
  if (!m_port.open(QIODevice::WriteOnly)) {
    const std::string reason = m_port.errorString().toStdString();
    CloseReadHandle();
    m_port.clearError();
    FailOpen(devicePath, reason, false, {});
    return false;
  }
  (void)::ioctl(m_fd, TIOCEXCL);
  PortHolder holder;
  if (m_lockFile.Take(device, m_lockFolders, holder) == SerialLockFile::Result::kHeld) {
    // Taken by another program between the look above and now.
    CloseReadHandle();
    m_bClosing = true;
    m_port.close();
    m_port.clearError();
    m_bClosing = false;
    FailOpen(devicePath, {}, true, holder);
    return false;
  }
  m_lastOpenError = SerialOpenError{};
  // Qt lets the receiver be for a port it does not read; ours reads.
  termios tio{};
  if (::tcgetattr(m_fd, &tio) == 0 && (tio.c_cflag & CREAD) == 0) {
    tio.c_cflag |= CREAD;
    (void)::tcsetattr(m_fd, TCSANOW, &tio);
  }
  serial_icounter_struct counters{};
  m_bCounters = ::ioctl(m_fd, TIOCGICOUNT, &counters) == 0;
  StartReader();
  return true;
}

ConfigureResult QtSerialDevice::Configure(const std::string& modeText) {
  SerialMode mode;
  if (!ParseModeText(modeText, mode) || SpeedOf(mode.nBaud) == B0) {
    return ConfigureResult::kBadModeText;
  }
  if (!m_port.isOpen()) return ConfigureResult::kRefused;

  // Qt's own state first (some of these fail on a pseudo-terminal, which keeps no data bits,
  // parity or DTR); the line itself is then set through termios below.
  m_bClosing = true;  // errors of these setters are no hang-up
  (void)m_port.setBaudRate(mode.nBaud);
  (void)m_port.setDataBits(static_cast<QSerialPort::DataBits>(mode.nDataBits));
  (void)m_port.setParity(QtParity(mode.parity));
  (void)m_port.setStopBits(mode.stopBits == SerialMode::StopBits::kOne ? QSerialPort::OneStop
                           : mode.stopBits == SerialMode::StopBits::kTwo
                               ? QSerialPort::TwoStop
                               : QSerialPort::OneAndHalfStop);
  (void)m_port.setFlowControl(QSerialPort::HardwareControl);
  m_port.clearError();
  m_bClosing = false;

  const int fd = m_fd;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return ConfigureResult::kRefused;
  ::cfsetispeed(&tio, SpeedOf(mode.nBaud));
  ::cfsetospeed(&tio, SpeedOf(mode.nBaud));
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  tio.c_cflag |= SizeFlag(mode.nDataBits) | CREAD | CLOCAL | CRTSCTS;
  switch (mode.parity) {
    case SerialMode::Parity::kNone: break;
    case SerialMode::Parity::kEven: tio.c_cflag |= PARENB; break;
    case SerialMode::Parity::kOdd: tio.c_cflag |= PARENB | PARODD; break;
    case SerialMode::Parity::kMark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SerialMode::Parity::kSpace: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  if (mode.stopBits != SerialMode::StopBits::kOne) tio.c_cflag |= CSTOPB;
  // Damaged characters and breaks marked in band; nothing dropped, nothing translated.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | ISTRIP | IGNBRK | BRKINT | INLCR | IGNCR |
                                        ICRNL | IUCLC | IXON | IXOFF | IXANY);
  tio.c_iflag |= INPCK | PARMRK;
  tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return ConfigureResult::kRefused;

  // Read back: the marking is decoded only where the line really does it.
  termios now{};
  const bool marked = ::tcgetattr(fd, &now) == 0 && (now.c_iflag & PARMRK) != 0 &&
                      (now.c_iflag & INPCK) != 0 && (now.c_iflag & ISTRIP) == 0;
  {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.SetMarked(marked);
    SampleCounters(fd);
  }

  int dtr = TIOCM_DTR;
  (void)::ioctl(fd, TIOCMBIS, &dtr);  // ENOTTY on a pseudo-terminal: it has no DTR
  return ConfigureResult::kOk;
}

void QtSerialDevice::EnableNotification(std::function<void()> onLineFeed) {
  m_onLineFeed = std::move(onLineFeed);
  // Lines that arrived before: told from the event loop, never from inside this call.
  ScheduleNotification();
}

void QtSerialDevice::DisableNotification() { m_onLineFeed = nullptr; }

void QtSerialDevice::SetLostHandler(std::function<void()> onLost) { m_onLost = std::move(onLost); }

void QtSerialDevice::ScheduleNotification() {
  if (m_bNotifyScheduled) return;
  m_bNotifyScheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_bNotifyScheduled = false;
    if (m_fd >= 0) (void)Pull(kQueueHighWater / kReadSize);
    if (m_onLineFeed && QueuedSize() > 0) m_onLineFeed();
  });
}

void QtSerialDevice::SampleCounters(int fd) {
  if (!m_bCounters || fd < 0) return;
  serial_icounter_struct ic{};
  if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) return;
  LineCounters counters;
  counters.frame = static_cast<std::uint32_t>(ic.frame);
  counters.overrun = static_cast<std::uint32_t>(ic.overrun);
  counters.parity = static_cast<std::uint32_t>(ic.parity);
  counters.brk = static_cast<std::uint32_t>(ic.brk);
  counters.bufOverrun = static_cast<std::uint32_t>(ic.buf_overrun);
  m_queue.NoteCounters(counters);
}

bool QtSerialDevice::Feed(int fd, const char* data, std::size_t size) {
  // The driver counted a damaged character before it could be read: the counters are looked
  // at only for reads that may hold one (at 9600 baud each character is a read of its own),
  // and at every Read() for the overruns.
  if (m_queue.MayHoldDamage(data, size)) SampleCounters(fd);
  return m_queue.Feed(data, size);
}

QtSerialDevice::Pulled QtSerialDevice::ReadIntoQueue(int fd, int reads, bool readable) {
  Pulled pulled;
  for (; reads > 0 && fd >= 0 && m_queue.Size() < kQueueHighWater; --reads) {
    char buffer[kReadSize];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      pulled.bytes += static_cast<std::size_t>(n);
      pulled.lineFeed = Feed(fd, buffer, static_cast<std::size_t>(n)) || pulled.lineFeed;
      if (static_cast<std::size_t>(n) < sizeof buffer) break;  // the rest comes with the next wake-up
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A raw line that does not wait reads 0 (or EAGAIN) when nothing is there. Readable with
    // nothing to read is a hang-up; so is any other error of the read, which would otherwise
    // come back at every look at the descriptor.
    pulled.hungUp = (n < 0 && errno != EAGAIN) || (n == 0 && readable && IsHungUp(fd));
    break;
  }
  pulled.full = m_queue.Size() >= kQueueHighWater;
  return pulled;
}

bool QtSerialDevice::Pull(int reads) {
  if (m_reader.joinable()) return false;  // the reader takes what the descriptor holds
  Pulled pulled;
  {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    pulled = ReadIntoQueue(m_fd, reads, false);
  }
  if (pulled.hungUp) ScheduleHangUp();
  return pulled.lineFeed;
}

void QtSerialDevice::StartReader() {
  const int fd = m_fd;
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0 || m_wakeFd < 0) {
    // Without a reader nothing would ever be told: the device is as good as gone.
    ScheduleHangUp();
    return;
  }
  m_bStopReader = false;
  m_bNotifyPosted = false;
  m_reader = std::thread([this, fd] { ReaderLoop(fd); });
}

void QtSerialDevice::StopReader() {
  if (m_reader.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(m_queueMutex);
      m_bStopReader = true;
    }
    m_room.notify_all();
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    m_reader.join();
  }
  if (m_wakeFd >= 0) ::close(m_wakeFd);
  m_wakeFd = -1;
}

void QtSerialDevice::ReaderLoop(int fd) {
  (void)::pthread_setname_np(::pthread_self(), "serial reader");
  for (;;) {
    {
      // While the queue is full the descriptor is not read: the kernel's buffer fills and RTS
      // holds up the counter until the program has taken lines out.
      std::unique_lock<std::mutex> lock(m_queueMutex);
      m_room.wait(lock, [this] { return m_bStopReader || m_queue.Size() < kQueueHighWater; });
      if (m_bStopReader) return;
    }
    pollfd wait[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    if (::poll(wait, 2, -1) < 0) {
      if (errno == EINTR) continue;
      PostHangUp();
      return;
    }
    if (wait[1].revents != 0) return;  // told to stop
    Pulled pulled;
    {
      const std::lock_guard<std::mutex> lock(m_queueMutex);
      if (m_bStopReader) return;
      pulled = ReadIntoQueue(fd, 1, true);
    }
    if (pulled.hungUp || (wait[0].revents & POLLNVAL) != 0) {
      PostHangUp();
      return;
    }
    // A full queue is told like a line feed: a line longer than the queue would otherwise stop
    // the reading (and hold up the counter) until the port closes.
    if (pulled.lineFeed || pulled.full) PostNotification();
    // A counter that prints a character at a time (9600 baud is about one a millisecond): the
    // next look waits a little, so that one wake-up takes several characters, not one each.
    // The kernel's buffer holds seconds of them; a stop still ends the wait at once.
    if (pulled.bytes > 0 && pulled.bytes < kTrickleBytes) {
      pollfd stop{m_wakeFd, POLLIN, 0};
      if (::poll(&stop, 1, kTrickleWaitMs) > 0) return;  // told to stop
    }
  }
}

void QtSerialDevice::PostNotification() {
  // One call waits in the event loop at a time; it takes everything that came before it runs.
  if (m_bNotifyPosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_bNotifyPosted = false;
        if (m_onLineFeed) m_onLineFeed();
      },
      Qt::QueuedConnection);
}

void QtSerialDevice::PostHangUp() {
  QMetaObject::invokeMethod(this, &QtSerialDevice::ScheduleHangUp, Qt::QueuedConnection);
}

bool QtSerialDevice::IsHungUp(int fd) {
  if (fd < 0) return false;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0 && (errno == EIO || errno == ENXIO || errno == ENODEV)) {
    return true;
  }
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0;
  }
  return false;
}

std::size_t QtSerialDevice::QueuedSize() {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queue.Size();
}

void QtSerialDevice::OnErrorOccurred(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError || m_bClosing || m_bHangUpPending || !m_port.isOpen()) return;
  if (error != QSerialPort::ResourceError && !IsHungUp(m_fd)) {
    m_port.clearError();
    return;
  }
  ScheduleHangUp();
}

void QtSerialDevice::ScheduleHangUp() {
  if (m_bHangUpPending || !m_port.isOpen()) return;
  // Closing inside a notification is not safe; the close follows at once from the event loop,
  // and the errors Qt raises until then are ignored above.
  m_bHangUpPending = true;
  QTimer::singleShot(0, this, &QtSerialDevice::HandleHangUp);
}

void QtSerialDevice::HandleHangUp() {
  if (!m_bHangUpPending) return;
  StopReader();
  // What the terminal still holds before it reports the hang-up.
  (void)Pull(kQueueHighWater / kReadSize);
  CloseReadHandle();
  m_bClosing = true;
  m_port.close();
  m_port.clearError();
  m_bClosing = false;
  m_lockFile.Release();
  m_onLineFeed = nullptr;
  m_bHangUpPending = false;
  if (m_onLost) {
    const std::function<void()> onLost = m_onLost;
    onLost();
  }
}

int QtSerialDevice::Read(char* buffer, int maxChars) {
  const int fd = m_fd;
  bool hungUp = false;
  int n = 0;
  bool room = false;
  {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    // The queue first; only when it is empty the descriptor, once: at full speed the reader
    // may not have come round to what the terminal holds, and the drain goes on with it
    // instead of ending (and syncing) early.
    if (m_queue.Size() == 0) hungUp = ReadIntoQueue(fd, 1, false).hungUp;
    SampleCounters(fd);  // the overruns the counters noted meanwhile go with this read
    const bool wasFull = m_queue.Size() >= kQueueHighWater;
    n = m_queue.Read(buffer, maxChars);
    room = wasFull && m_queue.Size() < kQueueHighWater;
  }
  if (room) m_room.notify_all();
  if (hungUp) ScheduleHangUp();
  return n;
}

std::uint16_t QtSerialDevice::GetCommError() {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  SampleCounters(m_fd);
  return m_queue.TakeErrorWord();
}

bool QtSerialDevice::Close() {
  m_onLineFeed = nullptr;
  m_onLost = nullptr;
  m_bHangUpPending = false;
  StopReader();
  m_queue.Clear();
  CloseReadHandle();
  if (!m_port.isOpen()) {
    m_lockFile.Release();
    return true;
  }
  m_bClosing = true;
  m_port.clearError();
  m_port.close();
  const bool ok = m_port.error() == QSerialPort::NoError;
  m_port.clearError();
  m_bClosing = false;
  // After the serial library's close, which removes its own lock file of the port by name.
  m_lockFile.Release();
  return ok;
}

bool QtSerialDevice::IsOpen() const { return m_port.isOpen(); }

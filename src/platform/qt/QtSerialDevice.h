#pragma once

#include <QObject>
#include <QSerialPort>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialDevice.h"
#include "platform/ReceiveQueue.h"
#include "platform/SerialLockFile.h"

// The serial line on QtSerialPort, with POSIX termios on the port's handle where Qt falls
// short on Linux:
// - Qt lets damaged characters pass as good data (it sets IGNPAR and clears INPCK and PARMRK
//   for every parity), so after Qt's setters the line is set for in-band marking (INPCK,
//   PARMRK, no IGNPAR, ISTRIP, IGNBRK or BRKINT) and the marks are decoded here; the driver's
//   error counters (TIOCGICOUNT) give the kind of each error and the overruns, where the
//   driver has them.
// - A pseudo-terminal keeps no data bits or parity and has no DTR: that is not an error.
// - When the other side hangs up, Qt reports errors over and over instead of closing: the
//   hang-up is recognised here (tcgetattr failing with EIO, or POLLHUP with nothing left to
//   read), the port closed and the lost handler called once.
// The port is this program's alone while it is open: the device's own read handle holds an
// flock on it (as picocom and tio take one), the terminal is exclusive (TIOCEXCL), and a UUCP
// lock file names this program (SerialLockFile); another program's lock of either kind refuses
// the open before anything is read, and names that program. All of it is given up at the close.
// QtSerialPort opens the port (by the device the path leads to) and sets Qt's view of the
// line; it opens it for writing only, so Qt never reads it and keeps no buffer of its own. The
// reading is our own, on a read handle of the same terminal opened just before Qt's: a thread of ours waits
// for that descriptor and reads it straight into the receive queue, so that a character that
// comes alone (at 9600 baud each one does) costs a wake-up of that thread and one read, and the
// event loop is woken only for the line feed. The queue is bounded, so that RTS flow control
// acts when nobody reads: while it is full the descriptor is not read. One notification per
// read that brings a line feed (or fills the queue) and is not already waiting to be told.
class QtSerialDevice final : public QObject, public ISerialDevice {
  Q_OBJECT
 public:
  explicit QtSerialDevice(QObject* parent = nullptr);
  ~QtSerialDevice() override;

  bool Open(const std::string& devicePath) override;
  ConfigureResult Configure(const std::string& modeText) override;
  void EnableNotification(std::function<void()> onLineFeed) override;
  void DisableNotification() override;
  void SetLostHandler(std::function<void()> onLost) override;
  int Read(char* buffer, int maxChars) override;
  std::uint16_t GetCommError() override;
  bool Close() override;
  bool IsOpen() const override;
  SerialOpenError LastOpenError() const override { return m_lastOpenError; }

 private:
  struct Pulled {
    std::size_t bytes = 0;  // read
    bool lineFeed = false;  // a line feed came with the reads
    bool full = false;      // the queue is at its bound
    bool hungUp = false;    // the other side is gone
  };
  void OnErrorOccurred(QSerialPort::SerialPortError error);
  // Reads what the descriptor holds into the queue, up to its bound (at most `reads` reads;
  // `readable`: poll said there is something). m_queueMutex is held.
  Pulled ReadIntoQueue(int fd, int reads, bool readable);
  // The same from the event loop, while no reader runs; a read
  // that finds the other side gone schedules the hang-up. True when a line feed came.
  bool Pull(int reads);
  void StartReader();
  // Ends the reader and waits for it; the descriptor is then read from the event loop only.
  void StopReader();
  void ReaderLoop(int fd);
  // From the reader: tell the event loop.
  void PostNotification();
  void PostHangUp();
  // Our read handle of the device (-1 with errno when it cannot be opened).
  [[nodiscard]] static int OpenReadHandle(const std::string& device);
  // The error of an open that failed: another program holds the port (`inUse`, `holder` when it
  // is known), or what is found out about the device.
  void FailOpen(const std::string& devicePath, const std::string& reason, bool inUse, const PortHolder& holder);
  void CloseReadHandle();
  // The driver's error counters into the queue; m_queueMutex is held.
  void SampleCounters(int fd);
  // Received bytes into the queue, the counters sampled first where they classify a damaged
  // character among them; m_queueMutex is held. True when a line feed came with them.
  bool Feed(int fd, const char* data, std::size_t size);
  [[nodiscard]] static bool IsHungUp(int fd);
  [[nodiscard]] std::size_t QueuedSize();
  void ScheduleHangUp();
  void HandleHangUp();
  void ScheduleNotification();

  QSerialPort m_port;
  int m_fd = -1;  // our read handle of the port; termios and the driver's counters through it
  // The queue and every read of the descriptor, which the reader and the event loop share.
  std::mutex m_queueMutex;
  ReceiveQueue m_queue;
  std::condition_variable m_room;  // the queue has room again, or the reader is to stop
  bool m_bStopReader = false;      // under m_queueMutex
  std::thread m_reader;
  int m_wakeFd = -1;  // an eventfd that ends the reader's wait for the descriptor
  std::atomic<bool> m_bNotifyPosted{false};
  std::function<void()> m_onLineFeed;
  std::function<void()> m_onLost;
  bool m_bCounters = false;       // the driver keeps error counters
  bool m_bHangUpPending = false;  // recognised, close scheduled
  bool m_bNotifyScheduled = false;
  bool m_bClosing = false;
  SerialOpenError m_lastOpenError;
  std::vector<std::string> m_lockFolders = SerialLockFolders();
  SerialLockFile m_lockFile;
};

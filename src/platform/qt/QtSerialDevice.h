#pragma once

#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>

#include <functional>
#include <string>

#include "platform/SerialDevice.h"
#include "reception/ReceiveQueue.h"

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
// QtSerialPort finds and opens the port and sets Qt's view of the line; the reading is our
// own: the port's descriptor is watched with a socket notifier of ours (Qt's reader is turned
// off, so Qt keeps no buffer of its own) and read straight into the receive queue, which is
// bounded, so that RTS flow control acts when nobody reads: while it is full the descriptor is
// not read. One notification per read that brings a line feed (or fills the queue).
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
  void OnReadable();
  void OnErrorOccurred(QSerialPort::SerialPortError error);
  // Reads what the descriptor holds into the queue, up to its bound (at most `reads` reads;
  // `readable`: the notifier said there is something). True when a line feed came with it. A
  // read that finds the other side gone schedules the hang-up.
  bool Pull(int reads, bool readable);
  // Watching the descriptor: on while the queue has room.
  void Watch(bool on);
  void StopQtReader();
  void DropNotifier();
  void SampleCounters();
  [[nodiscard]] bool IsHungUp() const;
  void ScheduleHangUp();
  void HandleHangUp();
  void ScheduleNotification();

  QSerialPort m_port;
  QSocketNotifier* m_pReadable = nullptr;
  ReceiveQueue m_queue;
  std::function<void()> m_onLineFeed;
  std::function<void()> m_onLost;
  bool m_bCounters = false;       // the driver keeps error counters
  bool m_bHangUpPending = false;  // recognised, close scheduled
  bool m_bNotifyScheduled = false;
  bool m_bClosing = false;
  SerialOpenError m_lastOpenError;
};

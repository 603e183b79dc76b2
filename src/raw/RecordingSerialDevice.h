#pragma once

#include <functional>
#include <string>

#include "platform/SerialDevice.h"

class RawArchive;

// The serial device as the program sees it, with every call that delivers something kept in
// the raw archive: each read's bytes exactly as read (and whether an error came with it), each
// error word that is not 0, a successful open, a close of an open port and the device's loss.
// It forwards every call to the real device; the receiver reads through it and never knows.
//
// Taking the bytes here rather than in the receiver keeps reception as it is and records what
// the receiver was given, call by call, which is what a replay must give it again.
class RecordingSerialDevice final : public ISerialDevice {
 public:
  explicit RecordingSerialDevice(ISerialDevice& target) : m_target(target) {}
  // Records go to `archive` from now on (null: none).
  void SetArchive(RawArchive* archive) { m_pArchive = archive; }

  bool Open(const std::string& devicePath) override;
  ConfigureResult Configure(const std::string& modeText) override { return m_target.Configure(modeText); }
  void EnableNotification(std::function<void()> onLineFeed) override {
    m_target.EnableNotification(std::move(onLineFeed));
  }
  void DisableNotification() override { m_target.DisableNotification(); }
  void SetLostHandler(std::function<void()> onLost) override;
  int Read(char* buffer, int maxChars) override;
  std::uint16_t GetCommError() override;
  bool Close() override;
  bool IsOpen() const override { return m_target.IsOpen(); }
  SerialOpenError LastOpenError() const override { return m_target.LastOpenError(); }

 private:
  ISerialDevice& m_target;
  RawArchive* m_pArchive = nullptr;
};

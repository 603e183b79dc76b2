#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "raw/RawFormat.h"

class CQuorvixApp;

// The local time of a recorded moment, in the zone of this process (TZ): the clock of an
// application that files recorded bytes again.
class ReplayClock final : public IClock {
 public:
  [[nodiscard]] LocalTime Now() const override;
  void Set(std::int64_t ms) { m_ms = ms; }
  [[nodiscard]] std::int64_t Ms() const { return m_ms; }

 private:
  std::int64_t m_ms = 0;
};

// A serial device that gives the receiver the recorded reads and error words again, in their
// order, each read at most once per allowance (AllowReads), and sets the clock to the time of
// what it gives. Open and Configure always succeed.
class ReplaySerialDevice final : public ISerialDevice {
 public:
  ReplaySerialDevice(const std::vector<raw::RawRecord>& records, ReplayClock& clock)
      : m_records(records), m_clock(clock) {}

  bool Open(const std::string&) override;
  ConfigureResult Configure(const std::string&) override { return ConfigureResult::kOk; }
  void EnableNotification(std::function<void()> onLineFeed) override { m_notify = std::move(onLineFeed); }
  void DisableNotification() override { m_notify = nullptr; }
  void SetLostHandler(std::function<void()> onLost) override { m_lost = std::move(onLost); }
  int Read(char* buffer, int maxChars) override;
  std::uint16_t GetCommError() override;
  bool Close() override;
  bool IsOpen() const override { return m_bOpen; }

  // The record the replay is at.
  [[nodiscard]] std::size_t Cursor() const { return m_cursor; }
  void Skip() { ++m_cursor; }
  // Reads that may be given before the next allowance (a negative count: any number).
  void AllowReads(int count) { m_nAllowed = count; }
  [[nodiscard]] bool Notify();
  // The device goes away; the loss handler is told.
  void Vanish();

 private:
  const std::vector<raw::RawRecord>& m_records;
  ReplayClock& m_clock;
  std::size_t m_cursor = 0;
  std::size_t m_nReadOffset = 0;  // bytes of the current read already given
  int m_nAllowed = 0;
  bool m_bOpen = false;
  std::function<void()> m_notify;
  std::function<void()> m_lost;
};

// Files recorded bytes again through the application's reception, parser and writers: each
// read is handed on as the notification of a live run would, at its recorded time; the port's
// recorded opening, closing and loss are played as the program met them. The archive's end is
// no close: what waits for the rest of its line then is not filed, as after a power cut.
class RawReplay {
 public:
  // Told now and then with the time of the record reached and the protocols finished.
  using Progress = std::function<void(std::int64_t ms, std::uint64_t protocols)>;

  RawReplay(CQuorvixApp& app, ReplaySerialDevice& device, ReplayClock& clock)
      : m_app(app), m_device(device), m_clock(clock) {}
  void Play(const std::vector<raw::RawRecord>& records, const Progress& progress = {});

 private:
  void Idle();

  CQuorvixApp& m_app;
  ReplaySerialDevice& m_device;
  ReplayClock& m_clock;
};

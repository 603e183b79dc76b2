#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"

// A serial device driven by the test: the test queues what each read delivers (and the error
// reported with it), then fires the notification. Records what the core did with it.
class FakeSerialDevice final : public ISerialDevice {
 public:
  struct Delivery {
    std::string data;
    std::uint16_t error = 0;  // reported together with this read (0: none)
  };

  bool Open(const std::string& devicePath) override {
    opens.push_back(devicePath);
    if (failOpens > 0) {
      --failOpens;
      failOpensLeft = true;
      return false;
    }
    failOpensLeft = false;
    m_bOpen = true;
    return true;
  }
  ConfigureResult Configure(const std::string& modeText) override {
    modes.push_back(modeText);
    return configureResult;
  }
  void EnableNotification(std::function<void()> onLineFeed) override {
    m_notify = std::move(onLineFeed);
    events.push_back("enable");
  }
  void DisableNotification() override {
    m_notify = nullptr;
    events.push_back("disable");
  }
  void SetLostHandler(std::function<void()> onLost) override { m_lost = std::move(onLost); }
  int Read(char* buffer, int maxChars) override {
    ++reads;
    maxAsked = std::max(maxAsked, maxChars);
    if (deliveries.empty()) return 0;
    Delivery& d = deliveries.front();
    const int n = std::min(maxChars, static_cast<int>(d.data.size()));
    std::memcpy(buffer, d.data.data(), static_cast<std::size_t>(n));
    d.data.erase(0, static_cast<std::size_t>(n));
    const bool done = d.data.empty();
    const std::uint16_t error = done ? d.error : 0;
    if (done) deliveries.pop_front();
    if (error != 0) {
      m_errors.push_back(error);
      return -n;
    }
    return n;
  }
  std::uint16_t GetCommError() override {
    if (!looseErrors.empty()) {
      const std::uint16_t e = looseErrors.front();
      looseErrors.pop_front();
      return e;
    }
    if (m_errors.empty()) return 0;
    const std::uint16_t e = m_errors.front();
    m_errors.erase(m_errors.begin());
    return e;
  }
  bool Close() override {
    if (onClose) onClose();
    events.push_back("close");
    const bool wasOpen = m_bOpen;
    m_bOpen = false;
    deliveries.clear();
    return wasOpen ? closeResult : true;
  }
  bool IsOpen() const override { return m_bOpen; }
  SerialOpenError LastOpenError() const override { return failOpensLeft ? openError : SerialOpenError{}; }

  // Test side.
  void Deliver(std::string data, std::uint16_t error = 0) {
    deliveries.push_back({std::move(data), error});
  }
  // Each delivery is read by reads of at most maxChars; with `split` the data is delivered by
  // reads of `split` characters at most.
  void DeliverInPieces(const std::string& data, std::size_t split) {
    for (std::size_t i = 0; i < data.size(); i += split) Deliver(data.substr(i, split));
  }
  void Notify() {
    if (m_notify) m_notify();
  }
  // The device goes away: it closes itself and tells the core.
  void Vanish() {
    m_bOpen = false;
    if (m_lost) m_lost();
  }
  [[nodiscard]] bool NotificationsOn() const { return static_cast<bool>(m_notify); }

  std::deque<Delivery> deliveries;
  std::deque<std::uint16_t> looseErrors;  // reported by GetCommError without a read
  SerialOpenError openError;              // told after a failed open
  bool failOpensLeft = false;
  int failOpens = 0;                      // opens that fail before one succeeds
  ConfigureResult configureResult = ConfigureResult::kOk;
  bool closeResult = true;
  std::function<void()> onClose;  // called as Close() begins, to see what was done before
  std::vector<std::string> opens;
  std::vector<std::string> modes;
  std::vector<std::string> events;
  int reads = 0;
  int maxAsked = 0;

 private:
  bool m_bOpen = false;
  std::function<void()> m_notify;
  std::function<void()> m_lost;
  std::vector<std::uint16_t> m_errors;
};

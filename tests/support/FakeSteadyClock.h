#pragma once

#include <cstdint>

#include "platform/SteadyClock.h"

// A steady clock that stands still until the test lets time pass.
class FakeSteadyClock final : public ISteadyClock {
 public:
  [[nodiscard]] std::int64_t Milliseconds() const override { return m_ms; }
  void Advance(std::int64_t ms) { m_ms += ms; }

 private:
  std::int64_t m_ms = 1000;
};

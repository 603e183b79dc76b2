#pragma once

#include "platform/Clock.h"

// A clock that says what the test sets.
class FakeClock final : public IClock {
 public:
  FakeClock() = default;
  explicit FakeClock(LocalTime now) : m_now(now) {}
  [[nodiscard]] LocalTime Now() const override { return m_now; }
  void Set(LocalTime now) { m_now = now; }

 private:
  LocalTime m_now{1996, 5, 21, 14, 2, 33};
};

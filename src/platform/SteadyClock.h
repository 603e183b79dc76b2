#pragma once

#include <cstdint>

// A clock that only goes forward, for how long something has lasted: the local time can jump
// (a clock set by hand, a change of summer time), this one never does. Behind a seam so that
// a test lets an hour pass at once.
class ISteadyClock {
 public:
  virtual ~ISteadyClock() = default;
  // Milliseconds since an arbitrary start that stays the same while the program runs.
  [[nodiscard]] virtual std::int64_t Milliseconds() const = 0;
};

// The machine's boot-time clock (CLOCK_BOOTTIME): it goes on while the machine is suspended,
// so a counter that was quiet over a suspension has been quiet that long.
class SystemSteadyClock final : public ISteadyClock {
 public:
  [[nodiscard]] std::int64_t Milliseconds() const override;
};

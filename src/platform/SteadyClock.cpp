/*
 * Joins boot-time seconds and nanoseconds into whole milliseconds, dropping the fraction.
 */
#include "platform/SteadyClock.h"

#include <ctime>

std::int64_t SystemSteadyClock::Milliseconds() const {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

#include "platform/Clock.h"

#include <ctime>

LocalTime SystemClock::Now() const {
  // Asked for with every line at full speed (the watch of a silent counter notes each line's
  // time): the conversion is made once a second, per thread.
  thread_local std::time_t convertedAt = -1;
  thread_local LocalTime converted;
  const std::time_t now = std::time(nullptr);
  if (now != convertedAt) {
    std::tm tm{};
    localtime_r(&now, &tm);
    converted = LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    convertedAt = now;
  }
  return converted;
}

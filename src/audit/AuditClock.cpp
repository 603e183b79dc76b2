/*
 * Supplies the system time and zone offset, and turns a millisecond count plus an offset into the
 * two texts an audit entry carries. The conversion depends on its arguments alone, so a given
 * moment and offset give the same texts on a machine in another zone.
 */
#include "audit/AuditClock.h"

#include <cstdio>
#include <ctime>

std::int64_t SystemAuditClock::NowMs() const {
  timespec now{};
  (void)clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int SystemAuditClock::OffsetSeconds(std::int64_t ms) const {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  // A moment that cannot be converted is treated as UTC.
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

namespace audit {
namespace {

std::tm Broken(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  (void)gmtime_r(&t, &tm);
  return tm;
}

std::string Format(const std::tm& tm, int millis) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return text;
}

}  // namespace

Moment MomentOf(std::int64_t ms, int offsetSeconds) {
  std::int64_t seconds = ms / 1000;
  int millis = static_cast<int>(ms % 1000);
  // Division truncates towards zero, so moments before 1970 need a borrow: -1 ms becomes second -1
  // and 999 ms, which is 23:59:59.999.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  Moment moment;
  const std::tm utc = Broken(seconds);
  moment.utc = Format(utc, millis) + "Z";
  moment.year = utc.tm_year + 1900;
  moment.month = utc.tm_mon + 1;
  // The offset is added first and the sum broken down as UTC, which gives local clock fields
  // without asking the machine's zone.
  const std::tm local = Broken(seconds + offsetSeconds);
  // The sign is printed apart from the digits: -12600 seconds gives "-03:30".
  const int east = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', east / 3600,
                east / 60 % 60);
  moment.local = Format(local, millis) + zone;
  return moment;
}

}  // namespace audit

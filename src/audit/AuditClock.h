#pragma once

#include <cstdint>
#include <string>

// The moment of an audit entry, behind a seam: the UTC time with milliseconds and the local
// offset at that moment, so that a test can play any day (a change of daylight saving time).
class IAuditClock {
 public:
  virtual ~IAuditClock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z.
  [[nodiscard]] virtual std::int64_t NowMs() const = 0;
  // The local offset from UTC, in seconds east, at the moment `ms`.
  [[nodiscard]] virtual int OffsetSeconds(std::int64_t ms) const = 0;
};

// The machine's clock (CLOCK_REALTIME) and zone (localtime_r's tm_gmtoff).
class SystemAuditClock final : public IAuditClock {
 public:
  [[nodiscard]] std::int64_t NowMs() const override;
  [[nodiscard]] int OffsetSeconds(std::int64_t ms) const override;
};

namespace audit {

struct Moment {
  std::string utc;    // "2026-10-25T00:59:59.999Z"
  std::string local;  // "2026-10-25T02:59:59.999+02:00"
  int year = 1970;    // of the UTC time: the month's file
  int month = 1;
};

[[nodiscard]] Moment MomentOf(std::int64_t ms, int offsetSeconds);

}  // namespace audit

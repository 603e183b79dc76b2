#pragma once

#include <cstdint>

#include "audit/AuditClock.h"

// A clock that stands where the test puts it, in Europe/Berlin's zone of 2026: +02:00 from
// 2026-03-29T01:00Z to 2026-10-25T01:00Z, +01:00 otherwise.
class FakeAuditClock final : public IAuditClock {
 public:
  static constexpr std::int64_t kSummerStart = 1774746000000;  // 2026-03-29T01:00:00Z
  static constexpr std::int64_t kSummerEnd = 1792890000000;    // 2026-10-25T01:00:00Z
  [[nodiscard]] std::int64_t NowMs() const override { return ms; }
  [[nodiscard]] int OffsetSeconds(std::int64_t at) const override {
    return at >= kSummerStart && at < kSummerEnd ? 7200 : 3600;
  }
  std::int64_t ms = 1798207353123;  // 2026-12-25T14:02:33.123Z
};

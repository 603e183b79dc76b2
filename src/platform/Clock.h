#pragma once

// The local date and time, behind a seam so that file names and log time stamps can be
// tested with any date.

struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  [[nodiscard]] virtual LocalTime Now() const = 0;
};

// The machine's local time (localtime_r).
class SystemClock final : public IClock {
 public:
  [[nodiscard]] LocalTime Now() const override;
};

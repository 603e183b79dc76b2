#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "raw/RawFormat.h"

class IAuditClock;

// The raw archive as text, a line for each received line:
//
//   2026-12-25T15:02:33.123+01:00 05,1,1,100,2\r\n
//
// the arrival time of the read that brought its line feed (local time with its offset), then
// the bytes with control bytes, bytes above 126 and the backslash written as \r \n \t \\ and
// \xNN. An error word stands where the device reported it, behind the damaged byte:
// "[error 0x0004 parity]". The port's opening, closing and loss are lines of their own
// ("-- port opened /dev/ttyS0"); a line cut short by them is printed as it stands. With hex, the
// bytes are hexadecimal pairs instead.
namespace raw {

struct PrintOptions {
  bool bHex = false;
  // Lines that arrived in [fromMs, toMs].
  std::int64_t fromMs = std::numeric_limits<std::int64_t>::min();
  std::int64_t toMs = std::numeric_limits<std::int64_t>::max();
};

[[nodiscard]] std::string PrintText(const RawContent& content, const PrintOptions& options,
                                    const IAuditClock& zone);
// "[error 0x0014 parity break]".
[[nodiscard]] std::string ErrorText(std::uint16_t word);
// An ISO 8601 time: "2026-12-25", "2026-12-25T15:02", "...:33", "...:33.123", each with "Z" or
// "+01:00" / "-0530", or without: the local time. False when it does not read as one.
[[nodiscard]] bool ParseTime(std::string_view text, std::int64_t& ms);

}  // namespace raw

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small files of the system and of other programs (lock files, /proc, /sys), read so that
// nothing planted in their place can hold up or mislead the program: opened without waiting
// (a FIFO) and without following a link in the last component, taken only when they are
// regular files, and read up to a bound.

// The first `bound` bytes of the regular file `path` into `out`; false (with errno) when it
// cannot be opened, is no regular file (EINVAL; a folder EISDIR), or a read fails.
[[nodiscard]] bool ReadSmallFile(const std::string& path, std::size_t bound, std::string& out);

// The highest process id the kernel hands out (PID_MAX_LIMIT on 64-bit systems).
constexpr long kMaxProcessId = 4194304;

// The process id that `text` starts with (after blanks): decimal digits, 1 to kMaxProcessId;
// 0 for anything else (no digits, a sign, a number out of range, digits followed by more than
// blanks and a line end on the first line).
[[nodiscard]] long ParseProcessId(std::string_view text);

// The name of the running process `pid` (its /proc/PID/comm), "" when it cannot be read.
[[nodiscard]] std::string ProcessName(long pid);

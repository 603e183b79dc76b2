#pragma once

#include <cstdint>

// A 16-bit flag as the profile stores it: zero or non-zero. Values other than 0 and 1 can come
// from a hand-edited profile and are kept as read.
using BOOL = std::int16_t;

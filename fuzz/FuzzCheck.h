#pragma once

#include <cstdio>
#include <cstdlib>

// A property that does not hold: the input is reported as a crash, so libFuzzer keeps it.
#define FUZZ_CHECK(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (false)

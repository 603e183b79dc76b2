#pragma once

#include <cstdint>

// The output format of a counter protocol; also the index of the header settings and the
// position of the item in every format combo box.
enum OutputFormat : std::int16_t {
  fmtPlain = 0,
  fmtExcel = 1,
  fmtMultiCalc = 2,
  fmtMultiCalcDual = 3,
};

// The combo-box item texts, in OutputFormat order.
inline constexpr const char* kOutputFormatNames[] = {"Plain", "Excel", "MultiCalc",
                                                     "MultiCalc dual"};

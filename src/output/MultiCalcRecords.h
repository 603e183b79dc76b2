#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "output/MultiCalcRecord.h"

// The records of a MultiCalc file as read back for people: the file is split into 40-byte
// records (MultiCalcRecord); bytes after the last whole record belong to a record that is not
// whole (a write that stopped part-way, or a file read while a record is being appended).
struct MultiCalcRecords {
  std::vector<MultiCalcRecord> records;
  // Bytes of the record after the last whole one (0 to 39).
  std::size_t nPartialBytes = 0;
  // Indices (from 0) of whole records whose always-zero words are not all zero, or whose
  // repeated values differ: bytes that were not written as one record of this format.
  std::vector<std::size_t> oddRecords;

  [[nodiscard]] static MultiCalcRecords Decode(std::string_view bytes);
  // MultiCalc dual: some record holds a value B (not the missing-value marker).
  [[nodiscard]] bool IsDual() const;
};

// The columns of a record's row, in this order.
inline constexpr std::array<const char*, 6> kMultiCalcColumnNames = {
    "field 3", "field 4", "value A", "root A", "value B", "root B"};

// A value as the listings show it: the shortest text that reads back as the same single
// precision number, with a decimal point whatever the locale; empty for the missing-value
// marker.
[[nodiscard]] std::string MultiCalcValueText(float value);

// The texts of a record's columns (kMultiCalcColumnNames).
[[nodiscard]] std::array<std::string, 6> MultiCalcColumnTexts(const MultiCalcRecord& record);

/*
 * Splits the bytes of a record file into records and turns their values into listing texts. Decode
 * keeps odd records in the list and notes their indices beside it, so positions still match the
 * file.
 */
#include "output/MultiCalcRecords.h"

#include <algorithm>
#include <bit>
#include <charconv>

MultiCalcRecords MultiCalcRecords::Decode(std::string_view bytes) {
  MultiCalcRecords result;
  const std::size_t size = MultiCalcRecord::kSize;
  const std::size_t whole = bytes.size() / size;
  result.records.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + i * size);
    const MultiCalcRecord record = MultiCalcRecord::Decode(data);
    result.records.push_back(record);
    // Bits are compared rather than floats: a NaN would differ from its own copy, and 0 would
    // equal -0.
    if (!MultiCalcRecord::ZeroWordsClear(data) ||
        std::bit_cast<std::uint32_t>(record.fValueA) !=
            std::bit_cast<std::uint32_t>(record.fValueA2) ||
        std::bit_cast<std::uint32_t>(record.fValueB) !=
            std::bit_cast<std::uint32_t>(record.fValueB2)) {
      result.oddRecords.push_back(i);
    }
  }
  // 95 bytes give 2 records and 15 left over.
  result.nPartialBytes = bytes.size() % size;
  return result;
}

bool MultiCalcRecords::IsDual() const {
  return std::any_of(records.begin(), records.end(), [](const MultiCalcRecord& r) {
    return !MultiCalcRecord::IsMissing(r.fValueB);
  });
}

std::string MultiCalcValueText(float value) {
  if (MultiCalcRecord::IsMissing(value)) return std::string();
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the returned pointer marks the end of the text.
  return std::string(text, result.ptr);
}

std::array<std::string, 6> MultiCalcColumnTexts(const MultiCalcRecord& record) {
  // The order has to match kMultiCalcColumnNames.
  return {std::to_string(record.nField3), std::to_string(record.nField4),
          MultiCalcValueText(record.fValueA), MultiCalcValueText(record.fRootA),
          MultiCalcValueText(record.fValueB), MultiCalcValueText(record.fRootB)};
}

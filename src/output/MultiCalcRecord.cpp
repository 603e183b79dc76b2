#include "output/MultiCalcRecord.h"

#include <bit>

namespace {

using Bytes = std::array<unsigned char, MultiCalcRecord::kSize>;

void Put16(Bytes& out, std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out[offset] = static_cast<unsigned char>(bits & 0xFFu);
  out[offset + 1] = static_cast<unsigned char>(bits >> 8);
}

void PutFloat(Bytes& out, std::size_t offset, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    out[offset + i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFFu);
  }
}

}  // namespace

float MultiCalcRecord::MissingValue() { return std::bit_cast<float>(kMissingValueBits); }

std::array<unsigned char, MultiCalcRecord::kSize> MultiCalcRecord::Encode() const {
  Bytes out{};  // the always-zero words
  Put16(out, kOffsetField3, nField3);
  PutFloat(out, kOffsetValueA, fValueA);
  PutFloat(out, kOffsetValueB, fValueB);
  PutFloat(out, kOffsetValueA2, fValueA2);
  PutFloat(out, kOffsetRootA, fRootA);
  PutFloat(out, kOffsetValueB2, fValueB2);
  PutFloat(out, kOffsetRootB, fRootB);
  Put16(out, kOffsetField4, nField4);
  return out;
}

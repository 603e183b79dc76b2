/*
 * Converts a record between the struct and its file bytes. Values are taken apart and put together
 * by shifts, so the low byte comes first whatever the machine's own byte order. Floats pass
 * through as bit patterns, without any numeric conversion. Encode and Decode share the offset
 * constants, which keeps the two directions matched.
 */
#include "output/MultiCalcRecord.h"

#include <bit>

namespace {

using Bytes = std::array<unsigned char, MultiCalcRecord::kSize>;

void Put16(Bytes& out, std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  // 0x1234 is stored as 34 12.
  out[offset] = static_cast<unsigned char>(bits & 0xFFu);
  out[offset + 1] = static_cast<unsigned char>(bits >> 8);
}

void PutFloat(Bytes& out, std::size_t offset, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    out[offset + i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFFu);
  }
}

std::int16_t Get16(const unsigned char* in, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[offset] | (in[offset + 1] << 8)));
}

float GetFloat(const unsigned char* in, std::size_t offset) {
  std::uint32_t bits = 0;
  // Each byte is widened before the shift; as a plain int, a high byte shifted by 24 could run
  // into the sign bit.
  for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{in[offset + i]} << (8 * i);
  return std::bit_cast<float>(bits);
}

}  // namespace

float MultiCalcRecord::MissingValue() { return std::bit_cast<float>(kMissingValueBits); }

bool MultiCalcRecord::IsMissing(float value) {
  return std::bit_cast<std::uint32_t>(value) == kMissingValueBits;
}

// The caller must supply at least kSize readable bytes. Nothing is validated here; ZeroWordsClear
// is a separate check.
MultiCalcRecord MultiCalcRecord::Decode(const unsigned char* bytes) {
  MultiCalcRecord record;
  record.nField3 = Get16(bytes, kOffsetField3);
  record.fValueA = GetFloat(bytes, kOffsetValueA);
  record.fValueB = GetFloat(bytes, kOffsetValueB);
  record.fValueA2 = GetFloat(bytes, kOffsetValueA2);
  record.fRootA = GetFloat(bytes, kOffsetRootA);
  record.fValueB2 = GetFloat(bytes, kOffsetValueB2);
  record.fRootB = GetFloat(bytes, kOffsetRootB);
  record.nField4 = Get16(bytes, kOffsetField4);
  return record;
}

bool MultiCalcRecord::ZeroWordsClear(const unsigned char* bytes) {
  for (const std::size_t offset : kOffsetsZeroWords) {
    if (bytes[offset] != 0 || bytes[offset + 1] != 0) return false;
  }
  return true;
}

// The repeated values and the roots are written from their own fields, not derived, so the caller
// has to fill them in.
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

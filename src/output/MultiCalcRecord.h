#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One MultiCalc record, 40 bytes, little-endian (int16 two's complement, IEEE 754 float):
//
//   0 int16 0 | 2 int16 field 3 | 4 int16 0 | 6 int16 0
//   8 float A | 12 float B (dual) or missing | 16 float A | 20 float sqrt(A) or 0
//   24 float B (dual) or missing | 28 float sqrt(B) or 0 (dual) or missing
//   32 int16 0 | 34 int16 0 | 36 int16 field 4 | 38 int16 0
//
// Missing value: the bit pattern FF000001 (bytes 01 00 00 FF).
struct MultiCalcRecord {
  static constexpr int kSize = 40;
  static constexpr std::uint32_t kMissingValueBits = 0xFF000001u;
  static constexpr std::size_t kOffsetField3 = 2;
  static constexpr std::size_t kOffsetValueA = 8;
  static constexpr std::size_t kOffsetValueB = 12;
  static constexpr std::size_t kOffsetValueA2 = 16;
  static constexpr std::size_t kOffsetRootA = 20;
  static constexpr std::size_t kOffsetValueB2 = 24;
  static constexpr std::size_t kOffsetRootB = 28;
  static constexpr std::size_t kOffsetField4 = 36;
  static constexpr std::array<std::size_t, 6> kOffsetsZeroWords = {0, 4, 6, 32, 34, 38};

  // The missing-value marker as a float (-1.7014120e38).
  [[nodiscard]] static float MissingValue();
  // The value has the marker's bit pattern.
  [[nodiscard]] static bool IsMissing(float value);
  // The record held by kSize bytes in file order.
  [[nodiscard]] static MultiCalcRecord Decode(const unsigned char* bytes);
  // The always-zero words of the kSize bytes are zero.
  [[nodiscard]] static bool ZeroWordsClear(const unsigned char* bytes);

  std::int16_t nField3 = 0;
  std::int16_t nField4 = 0;
  float fValueA = 0.0f;
  float fValueB = 0.0f;  // offset 12
  float fValueA2 = 0.0f;
  float fRootA = 0.0f;
  float fValueB2 = 0.0f;  // offset 24
  float fRootB = 0.0f;

  // The 40 bytes in file order.
  [[nodiscard]] std::array<unsigned char, kSize> Encode() const;
};

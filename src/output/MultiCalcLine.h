#pragma once

#include <cstdint>
#include <string_view>

// The fields that the MultiCalc formats take from a received line, read by their rules: the
// fields are the non-empty pieces between commas (CommaFields), counted from 1; field 3 and
// field 4 are integers kept as their low 16 bits, field 5 (value A) and field 7 (value B) are
// decimal numbers rounded to single precision. A field that is there but not a number reads
// as 0; the line end stays part of the last field and is ignored by the conversions. The
// writer and everything that shows its values (the count plot, the record listings) read a
// line through this one struct.
struct MultiCalcLine {
  static constexpr int kFieldsSingle = 6;  // MultiCalc needs fields 1 to 6
  static constexpr int kFieldsDual = 7;    // MultiCalc dual also field 7

  // The line holds "EOP" anywhere: the end of the protocol, which gives no record.
  bool bEndOfProtocol = false;
  // How many fields the line has, counted up to the last one read (at most kFieldsDual).
  int nFields = 0;
  std::int16_t nField3 = 0;
  std::int16_t nField4 = 0;
  float fValueA = 0.0f;
  float fValueB = 0.0f;

  // Reads fields 1 to nWanted (at most kFieldsDual) of `line`; fields after them are not
  // looked at. A line with "EOP" is still read.
  [[nodiscard]] static MultiCalcLine Read(std::string_view line, int nWanted = kFieldsDual);

  // A record can be made of it: not the end of the protocol, and fields 1 to nRequired there.
  [[nodiscard]] bool HasFields(int nRequired) const {
    return !bEndOfProtocol && nFields >= nRequired;
  }
};

// A value field: leading white space, optional sign, digits with an optional decimal point
// and exponent up to the first other character (a decimal point whatever the locale); no
// number gives 0.0. Rounded to double, then to single precision.
[[nodiscard]] float ReadMultiCalcValue(std::string_view field);

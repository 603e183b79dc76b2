#include "output/MultiCalcLine.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

#include "common/TextRules.h"

namespace {

constexpr std::string_view kEndOfProtocol = "EOP";

// White space as the C locale knows it, whatever the program's locale is.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// An integer field: blanks and tabs skipped, optional sign, decimal digits up to the first
// other character (no digits give 0); its low 16 bits.
std::int16_t ReadIntegerField(std::string_view field) {
  return ReadLeadingInteger(field, kBlanksAndTabs).Low16();
}

}  // namespace

float ReadMultiCalcValue(std::string_view field) {
  std::size_t i = SkipSpace(field);
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  // Only digits or a decimal point begin a number: the words "inf" and "nan", which the
  // conversion would take, are text like any other and give 0.0.
  if (i >= field.size() || !((field[i] >= '0' && field[i] <= '9') || field[i] == '.')) {
    return 0.0f;
  }
  const char* first = field.data() + i;
  const char* last = field.data() + field.size();
  double value = 0.0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0f;
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond double: a wider type still tells overflow from underflow.
    long double wide = 0.0L;
    const auto retry = std::from_chars(first, last, wide, std::chars_format::general);
    if (retry.ec == std::errc()) {
      value = static_cast<double>(wide);
    } else {
      const std::string_view number(first, static_cast<std::size_t>(result.ptr - first));
      const std::size_t e = number.find_first_of("eE");
      const bool tiny =
          e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
  }
  const auto single = static_cast<float>(value);
  return negative ? -single : single;
}

MultiCalcLine MultiCalcLine::Read(std::string_view line, int nWanted) {
  MultiCalcLine result;
  result.bEndOfProtocol = line.find(kEndOfProtocol) != std::string_view::npos;
  CommaFields fields(line);
  std::string_view field;
  for (int nField = 1; nField <= nWanted && nField <= kFieldsDual && fields.Next(field);
       ++nField) {
    result.nFields = nField;
    switch (nField) {
      case 3: result.nField3 = ReadIntegerField(field); break;
      case 4: result.nField4 = ReadIntegerField(field); break;
      case 5: result.fValueA = ReadMultiCalcValue(field); break;
      case 7: result.fValueB = ReadMultiCalcValue(field); break;
      default: break;
    }
  }
  return result;
}

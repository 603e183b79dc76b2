#include "output/CMultiCalcOutputFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "app/TextRules.h"
#include "eventlog/LogEvent.h"
#include "output/OutputFileNames.h"
#include "output/OutputFormat.h"

namespace {

std::string MultiCalcName(const std::string&, const LocalTime& date, int nSequence) {
  return MultiCalcFileName(date, nSequence);
}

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
// other character (no digits give 0); its low 16 bits are stored.
std::int16_t ReadIntegerField(std::string_view field) {
  return ReadLeadingInteger(field, kBlanksAndTabs).Low16();
}

// Leading white space, optional sign, a decimal number with optional point and exponent up to
// the first other character (always a decimal point, whatever the locale); no number gives
// 0.0. Rounded to double first, then to single precision.
float ParseValue(std::string_view field) {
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
      const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
  }
  const auto single = static_cast<float>(value);
  return negative ? -single : single;
}

}  // namespace

CMultiCalcOutputFile::CMultiCalcOutputFile(OutputContext context, std::int16_t nValues)
    : CRecordOutputFile(std::move(context)) {
  m_bDual = nValues == 1 ? 0 : 1;
  m_nFormat = m_bDual ? fmtMultiCalcDual : fmtMultiCalc;
}

BOOL CMultiCalcOutputFile::CreateOutputFile(const std::string& pszSubdir, std::string& pszPath) {
  return CreateNumberedFile(pszSubdir, &MultiCalcName, pszPath);
}

int CMultiCalcOutputFile::WriteLine(const std::string& strLine, const std::string& pszPath) {
  // The end-of-protocol line gives no record.
  if (strLine.find("EOP") != std::string::npos) return -1;

  CommaFields fields(strLine);
  const int nRequired = m_bDual ? 7 : 6;
  for (int nField = 1; nField <= nRequired; ++nField) {
    std::string_view field;
    if (!fields.Next(field)) return logConvertError;
    switch (nField) {
      case 3: m_record.nField3 = ReadIntegerField(field); break;
      case 4: m_record.nField4 = ReadIntegerField(field); break;
      case 5: m_record.fValueA = ParseValue(field); break;
      case 7: m_record.fValueB = ParseValue(field); break;
      default: break;
    }
  }
  ComputeDerivedValues();

  const auto bytes = m_record.Encode();
  return AppendToFile(pszPath, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                      Durability::kMayDefer)
             ? -1
             : logOutputError;
}

void CMultiCalcOutputFile::ComputeDerivedValues() {
  m_record.fValueA2 = m_record.fValueA;
  m_record.fRootA = m_record.fValueA > 0.0f ? std::sqrt(m_record.fValueA) : 0.0f;
  if (m_bDual) {
    m_record.fValueB2 = m_record.fValueB;
    m_record.fRootB = m_record.fValueB > 0.0f ? std::sqrt(m_record.fValueB) : 0.0f;
  } else {
    const float missing = MultiCalcRecord::MissingValue();
    m_record.fValueB = missing;
    m_record.fValueB2 = missing;
    m_record.fRootB = missing;
  }
}

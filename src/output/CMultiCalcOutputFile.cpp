/*
 * Turns each result line into one binary record and appends it to the protocol's numbered file.
 * The constructor settles on one or two values, which decides how many fields a line must have and
 * whether the second value's fields are computed or marked missing. WriteLine fills the record
 * kept between lines, derives the remaining values from it and only then encodes it.
 */
#include "output/CMultiCalcOutputFile.h"

#include <cmath>
#include <cstdint>

#include "output/MultiCalcLine.h"
#include "output/OutputFileNames.h"
#include "output/OutputFormat.h"

namespace {

// The subfolder is ignored; the parameter is there to fit NameForSequence, which
// CreateNumberedFile calls for each sequence number.
std::string MultiCalcName(const std::string&, const LocalTime& date, int nSequence) {
  return MultiCalcFileName(date, nSequence);
}

}  // namespace

CMultiCalcOutputFile::CMultiCalcOutputFile(OutputContext context, std::int16_t nValues)
    : CRecordOutputFile(std::move(context)) {
  m_bDual = nValues == 1 ? 0 : 1;
  m_nFormat = m_bDual ? fmtMultiCalcDual : fmtMultiCalc;
}

CreateResult CMultiCalcOutputFile::CreateOutputFile(const std::string& pszSubdir, std::string& pszPath) {
  return CreateNumberedFile(pszSubdir, &MultiCalcName, pszPath);
}

LineResult CMultiCalcOutputFile::WriteLine(const std::string& strLine, const std::string& pszPath) {
  const int nRequired = m_bDual ? MultiCalcLine::kFieldsDual : MultiCalcLine::kFieldsSingle;
  const MultiCalcLine fields = MultiCalcLine::Read(strLine, nRequired);
  // The end-of-protocol line gives no record.
  if (fields.bEndOfProtocol) return LineResult::kHandled;
  // The fields are stored as far as the line has them; a line that lacks one is not written,
  // and the next written line sets every field again.
  if (fields.nFields >= 3) m_record.nField3 = fields.nField3;
  if (fields.nFields >= 4) m_record.nField4 = fields.nField4;
  if (fields.nFields >= 5) m_record.fValueA = fields.fValueA;
  // If a single-value line sets this, ComputeDerivedValues replaces it with the missing value
  // before encoding.
  if (fields.nFields >= 7) m_record.fValueB = fields.fValueB;
  if (!fields.HasFields(nRequired)) return LineResult::kConvertError;
  ComputeDerivedValues();

  const auto bytes = m_record.Encode();
  return AppendToFile(pszPath, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                      Durability::kMayDefer)
             ? LineResult::kHandled
             : LineResult::kOutputError;
}

void CMultiCalcOutputFile::ComputeDerivedValues() {
  m_record.fValueA2 = m_record.fValueA;
  // Zero, negative and NaN values give 0, so no NaN root reaches the record; 6.25 gives 2.5.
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

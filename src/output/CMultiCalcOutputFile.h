#pragma once

#include "output/CRecordOutputFile.h"
#include "output/MultiCalcRecord.h"

// MultiCalc (one value) and MultiCalc dual (two values): one 40-byte record per result line,
// ".DA" files named by the base-36 month count and day.
class CMultiCalcOutputFile final : public CRecordOutputFile {
 public:
  // nValues 1: MultiCalc; any other value: MultiCalc dual.
  CMultiCalcOutputFile(OutputContext context, std::int16_t nValues);
  [[nodiscard]] CreateResult CreateOutputFile(const std::string& pszSubdir, std::string& pszPath) override;
  [[nodiscard]] LineResult WriteLine(const std::string& strLine, const std::string& pszPath) override;
  void ComputeDerivedValues();

  MultiCalcRecord m_record;
  BOOL m_bDual = 0;
};

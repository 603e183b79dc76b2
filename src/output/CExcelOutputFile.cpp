/*
 * Turns each received line into a tab-separated row in a buffer kept between calls, then appends
 * it to the protocol's file.
 */
#include "output/CExcelOutputFile.h"

#include <algorithm>

#include "output/OutputFormat.h"

CExcelOutputFile::CExcelOutputFile(OutputContext context) : CTextOutputFile(std::move(context)) {
  m_nFormat = fmtExcel;
}

LineResult CExcelOutputFile::WriteLine(const std::string& strLine, const std::string& pszPath) {
  m_strLine = strLine;
  std::replace(m_strLine.begin(), m_strLine.end(), ',', '\t');
  m_strLine.erase(std::remove(m_strLine.begin(), m_strLine.end(), '\n'), m_strLine.end());
  const bool appended =
      AppendToFile(pszPath, m_strLine.data(), m_strLine.size(), Durability::kMayDefer);
  // One very long line would otherwise keep its memory until the next; AppendToFile has copied the
  // bytes by now.
  if (m_strLine.capacity() > kMaxKeptWork) std::string().swap(m_strLine);
  return appended ? LineResult::kHandled : LineResult::kOutputError;
}

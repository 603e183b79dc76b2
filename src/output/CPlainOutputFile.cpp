/*
 * Appends each received line to the output file byte for byte, and turns a failed append into
 * kOutputError instead of kHandled.
 */
#include "output/CPlainOutputFile.h"

#include "output/OutputFormat.h"

CPlainOutputFile::CPlainOutputFile(OutputContext context) : CTextOutputFile(std::move(context)) {
  m_nFormat = fmtPlain;
}

LineResult CPlainOutputFile::WriteLine(const std::string& strLine, const std::string& pszPath) {
  return AppendToFile(pszPath, strLine.data(), strLine.size(), Durability::kMayDefer)
             ? LineResult::kHandled
             : LineResult::kOutputError;
}

#include "output/CPlainOutputFile.h"

#include "eventlog/LogEvent.h"
#include "output/OutputFormat.h"

CPlainOutputFile::CPlainOutputFile(OutputContext context) : CTextOutputFile(std::move(context)) {
  m_nFormat = fmtPlain;
}

int CPlainOutputFile::WriteLine(const std::string& strLine, const std::string& pszPath) {
  return AppendToFile(pszPath, strLine.data(), strLine.size(), Durability::kMayDefer)
             ? -1
             : logOutputError;
}

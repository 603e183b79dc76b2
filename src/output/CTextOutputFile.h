#pragma once

#include <string>

#include "output/COutputFile.h"

// Plain and Excel: ".TXT" files named protocol, month, day, sequence; a header line.
class CTextOutputFile : public COutputFile {
 public:
  explicit CTextOutputFile(OutputContext context);
  [[nodiscard]] BOOL CreateOutputFile(const std::string& pszSubdir, std::string& pszPath) override;
  BOOL WriteHeader(const std::string& strHeader, const std::string& pszPath,
                   int nTerminator) override;

 protected:
  std::string m_strLine;  // work copy of the line being converted
};

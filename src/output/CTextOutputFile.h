#pragma once

#include <cstddef>
#include <string>

#include "output/COutputFile.h"

// Plain and Excel: ".TXT" files named protocol, month, day, sequence; a header line.
class CTextOutputFile : public COutputFile {
 public:
  // Capacity of the work copy kept between lines; a longer line's is given back.
  static constexpr std::size_t kMaxKeptWork = std::size_t{64} << 10;

  explicit CTextOutputFile(OutputContext context);
  [[nodiscard]] CreateResult CreateOutputFile(const std::string& pszSubdir, std::string& pszPath) override;
  BOOL WriteHeader(const std::string& strHeader, const std::string& pszPath,
                   int nTerminator) override;
  // Bytes held for the work copy between lines.
  [[nodiscard]] std::size_t WorkBytes() const { return m_strLine.capacity(); }

 protected:
  std::string m_strLine;  // work copy of the line being converted
};

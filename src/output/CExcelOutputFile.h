#pragma once

#include "output/CTextOutputFile.h"

// Commas become tabs, line feeds are dropped.
class CExcelOutputFile final : public CTextOutputFile {
 public:
  explicit CExcelOutputFile(OutputContext context);
  [[nodiscard]] LineResult WriteLine(const std::string& strLine, const std::string& pszPath) override;
};

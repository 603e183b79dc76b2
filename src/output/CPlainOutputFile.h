/*
 * Overrides just the line writing; file creation and the header come from CTextOutputFile.
 */
#pragma once

#include "output/CTextOutputFile.h"

// Every received byte, unchanged.
class CPlainOutputFile final : public CTextOutputFile {
 public:
  explicit CPlainOutputFile(OutputContext context);
  [[nodiscard]] LineResult WriteLine(const std::string& strLine, const std::string& pszPath) override;
};

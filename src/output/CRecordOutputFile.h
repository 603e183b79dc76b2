/*
 * Overrides just the header step and stays open for record formats to derive from.
 */
#pragma once

#include "output/COutputFile.h"

// Binary record files: no header.
class CRecordOutputFile : public COutputFile {
 public:
  explicit CRecordOutputFile(OutputContext context);
  BOOL WriteHeader(const std::string& strHeader, const std::string& pszPath,
                   int nTerminator) override;
};

/*
 * Answers the header step with success without writing a byte.
 */
#include "output/CRecordOutputFile.h"

CRecordOutputFile::CRecordOutputFile(OutputContext context) : COutputFile(std::move(context)) {}

BOOL CRecordOutputFile::WriteHeader(const std::string&, const std::string&, int) { return 1; }

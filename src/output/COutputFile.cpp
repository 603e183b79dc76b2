// Placeholder so the program links; the writers replace it.
#include "output/COutputFile.h"

COutputFile::COutputFile(OutputContext context) : m_context(std::move(context)) {}
COutputFile::~COutputFile() = default;
BOOL COutputFile::CreateOutputFile(const std::string&, std::string&) { return 1; }
BOOL COutputFile::WriteHeader(const std::string&, const std::string&, int) { return 1; }
int COutputFile::WriteLine(const std::string&, const std::string&) { return -1; }
BOOL COutputFile::EnsureSubdirectory(const std::string&) { return 0; }
std::unique_ptr<COutputFile> CreateWriterForFormat(int, const OutputContext&) { return nullptr; }

/*
 * Creates numbered text files and writes their header line. CreateOutputFile passes TextName to
 * CreateNumberedFile as the naming rule, and WriteHeader asks for kNow durability.
 */
#include "output/CTextOutputFile.h"

#include "output/OutputFileNames.h"

namespace {

std::string TextName(const std::string& pszSubdir, const LocalTime& date, int nSequence) {
  return TextFileName(pszSubdir.substr(0, 2), date, nSequence);
}

}  // namespace

CTextOutputFile::CTextOutputFile(OutputContext context) : COutputFile(std::move(context)) {}

CreateResult CTextOutputFile::CreateOutputFile(const std::string& pszSubdir, std::string& pszPath) {
  return CreateNumberedFile(pszSubdir, &TextName, pszPath);
}

BOOL CTextOutputFile::WriteHeader(const std::string& strHeader, const std::string& pszPath,
                                  int nTerminator) {
  std::string bytes;
  // An empty header text writes nothing, not even the terminator.
  if (!strHeader.empty()) {
    bytes = strHeader;
    // Terminator 0 adds CR LF and 1 adds CR alone; with any other value the header goes out
    // unterminated.
    if (nTerminator == 0) {
      bytes += "\r\n";
    } else if (nTerminator == 1) {
      bytes += '\r';
    }
  }
  return AppendToFile(pszPath, bytes.data(), bytes.size(), Durability::kNow) ? 1 : 0;
}

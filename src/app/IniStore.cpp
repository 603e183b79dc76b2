// Placeholder so the program links; the INI store replaces it.
#include "app/IniStore.h"

IniStore::IniStore(IFileSystem& files, std::string path) : m_files(files), m_path(std::move(path)) {}
int IniStore::GetInt(const std::string&, const std::string&, int def) const { return def; }
std::string IniStore::GetString(const std::string&, const std::string&, const std::string& def) const { return def; }
bool IniStore::WriteInt(const std::string&, const std::string&, int) { return false; }
bool IniStore::WriteString(const std::string&, const std::string&, const std::string&) { return false; }

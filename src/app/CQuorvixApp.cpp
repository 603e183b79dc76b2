// Placeholder so the program links; the application core replaces it.
#include "app/CQuorvixApp.h"

#include "document/CQuorvixDoc.h"

CQuorvixApp::CQuorvixApp(AppPlatform platform)
    : m_platform(std::move(platform)),
      m_profile(*m_platform.files, m_platform.profilePath),
      m_pDoc(std::make_unique<CQuorvixDoc>(*this)) {}
CQuorvixApp::~CQuorvixApp() = default;
BOOL CQuorvixApp::InitInstance(const std::string&) { return 1; }
bool CQuorvixApp::OnIdle() { return false; }
int CQuorvixApp::ExitInstance(int code) { return code; }
int CQuorvixApp::GetOutFormat(int nProtocol) const { return m_nOutFormat[static_cast<std::size_t>(nProtocol - 1)]; }
const std::string& CQuorvixApp::GetHeader(int nFormat) const { return m_szHeader[static_cast<std::size_t>(nFormat)]; }
int CQuorvixApp::GetTerminator(int nFormat) const { return m_nTerminator[static_cast<std::size_t>(nFormat)]; }
void CQuorvixApp::NewDocument() {
  m_pDoc->OnNewDocument();
  m_pDoc->SendInitialUpdate();
}
std::string CQuorvixApp::RecoverFilePath() const { return m_platform.homeDir + "RECOVER.TXT"; }
std::string CQuorvixApp::LogFilePath() const { return m_strDataDir + "QUORVIX.LOG"; }

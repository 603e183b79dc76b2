// Placeholder so the program links; the stream parser replaces it.
#include "document/CQuorvixDoc.h"

#include <algorithm>

#include "app/CQuorvixApp.h"

CQuorvixDoc::CQuorvixDoc(CQuorvixApp& app) : m_app(app) {}
CQuorvixDoc::~CQuorvixDoc() = default;

BOOL CQuorvixDoc::OnNewDocument() {
  m_lines.clear();
  m_pWriter.reset();
  m_bNewProtocol = 1;
  m_bRecovering = m_app.IsRecovering() ? 1 : 0;
  m_lines.emplace_back(m_bRecovering ? "POWERFAIL RECOVERY\t" : "");
  m_sizeDoc = DocSize{};
  m_nFormat = 0;
  if (m_app.IsFirstNewDoc()) m_app.ClearFirstNewDoc();
  return 1;
}
std::string& CQuorvixDoc::AddLine() { return m_lines.emplace_back(); }
void CQuorvixDoc::SetDocSize(int cx, int cy) {
  if (cx > 640) m_sizeDoc.cx = cx;
  if (cy > 480) m_sizeDoc.cy = cy;
}
void CQuorvixDoc::ProcessLine(std::string&) {}
void CQuorvixDoc::LogFileError(int, const char*) {}
BOOL CQuorvixDoc::CanCloseFrame() { return 1; }
void CQuorvixDoc::AddObserver(IDocumentObserver* p) { m_observers.push_back(p); }
void CQuorvixDoc::RemoveObserver(IDocumentObserver* p) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), p), m_observers.end());
}
void CQuorvixDoc::UpdateAllViews() {
  for (auto* o : m_observers) o->OnUpdate();
}
void CQuorvixDoc::SendInitialUpdate() {
  for (auto* o : m_observers) o->OnInitialUpdate();
}
std::string CQuorvixDoc::EventName() const { return m_szPath; }
BOOL CQuorvixDoc::StartProtocol(std::string&) { return 0; }
void CQuorvixDoc::FinishLine(std::string&) {}

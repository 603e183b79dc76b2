// Placeholder so the program links; connection control replaces it.
#include "app/CQuorvixApp.h"

void CQuorvixApp::BuildComMode() {}
BOOL CQuorvixApp::OpenPort() { return 0; }
BOOL CQuorvixApp::ClosePort() { return 1; }
void CQuorvixApp::OnOnline() {}
void CQuorvixApp::OnOffline() {}
BOOL CQuorvixApp::OnQueryEndSession() { return 1; }

// Placeholder so the program links; the command rules replace it.
#include "app/CQuorvixApp.h"

CQuorvixApp::CommandUi CQuorvixApp::GetCommandUi(int) const { return {}; }
std::string CQuorvixApp::WhereFilesText() const { return {}; }

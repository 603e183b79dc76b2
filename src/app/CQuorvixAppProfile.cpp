// Placeholder so the program links; the settings profile replaces it.
#include "app/CQuorvixApp.h"

void CQuorvixApp::ReadProfile() {}
void CQuorvixApp::WriteProfile() {}
void CQuorvixApp::ResetPowerFailKeys() {}

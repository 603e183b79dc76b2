// Placeholder so the program links; the event log replaces it.
#include "app/CQuorvixApp.h"

void CQuorvixApp::WriteLogEntry(LogEvent, const char*) {}

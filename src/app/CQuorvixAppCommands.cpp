// The update rules of the command table and the text of "Where are my files?".
#include <cstdio>

#include "app/CQuorvixApp.h"
#include "app/CommandIds.h"

CQuorvixApp::CommandUi CQuorvixApp::GetCommandUi(int nId) const {
  const bool online = m_bOnline != 0;
  const bool admin = m_bAdmin != 0;
  switch (nId) {
    // Never disabled; each is checked in the state it names.
    case ID_ONLINE: return {true, online};
    case ID_OFFLINE: return {true, !online};
    // The data directory and the line settings take effect at the next going online; changing
    // them while the port is open would leave the running protocol in the old folder.
    case ID_OUTPUT_DIRECTORY:
    case ID_COM_SETTINGS: return {!online && admin, false};
    case ID_OUTPUT_FORMATS:
    case ID_HEADERS: return {!online, false};
    case ID_LOG_OPTIONS: return {admin, false};
    // A new document while online would drop the open output file in the middle of a
    // protocol, and the counter's next line would be taken for the first line of another
    // protocol. Offline it only clears the monitor.
    case ID_FILE_NEW: return {!online, false};
    // Commands without a handler anywhere in the program.
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_EDIT_UNDO:
    case ID_NEXT_PANE:
    case ID_PREV_PANE: return {false, false};
    default: return {true, false};
  }
}

CQuorvixApp::DisabledReason CQuorvixApp::WhyDisabledWhen(int nId, bool bOnline, bool bAdmin) {
  switch (nId) {
    case ID_OUTPUT_DIRECTORY:
    case ID_COM_SETTINGS:
      if (!bAdmin) return DisabledReason::kNotAdministrator;
      return bOnline ? DisabledReason::kOnline : DisabledReason::kNone;
    case ID_LOG_OPTIONS: return bAdmin ? DisabledReason::kNone : DisabledReason::kNotAdministrator;
    case ID_OUTPUT_FORMATS:
    case ID_HEADERS:
    case ID_FILE_NEW: return bOnline ? DisabledReason::kOnline : DisabledReason::kNone;
    default: return DisabledReason::kNone;
  }
}

std::string CQuorvixApp::WhereFilesText() const {
  // The box holds at most 511 characters, as it always has; a very long data directory is cut
  // rather than overrunning.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "The data directory is: %s\nWithin this directory, the output files are stored in "
                "subdirectories according to the counter protocol. If in doubt, consult the Log "
                "file to see the most recently created files.",
                m_strDataDir.c_str());
  return buffer;
}

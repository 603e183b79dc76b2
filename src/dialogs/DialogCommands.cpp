// Placeholder so the program links; the dialogs replace it.
#include "dialogs/DialogCommands.h"

void RunOutputDirectoryCommand(CQuorvixApp&, QWidget*) {}
void RunComSettingsCommand(CQuorvixApp&, QWidget*) {}
void RunOutputFormatsCommand(CQuorvixApp&, QWidget*) {}
void RunHeadersCommand(CQuorvixApp&, QWidget*) {}
void RunLogFileCommand(CQuorvixApp&, QWidget*) {}
void RunLogOptionsCommand(CQuorvixApp&, QWidget*) {}

#pragma once

class CQuorvixApp;
class QWidget;

// The configuration commands: each builds its dialog with `mainWindow` as owner, copies the
// settings in, runs it modally (centred over the owner) and, only on OK, copies them back and
// acts (WriteProfile, BuildComMode, the final separator of the data directory). Cancel changes
// nothing. The menu and toolbar call these.
void RunOutputDirectoryCommand(CQuorvixApp& app, QWidget* mainWindow);  // 32773
void RunComSettingsCommand(CQuorvixApp& app, QWidget* mainWindow);      // 32774
void RunOutputFormatsCommand(CQuorvixApp& app, QWidget* mainWindow);    // 32777
void RunHeadersCommand(CQuorvixApp& app, QWidget* mainWindow);          // 32778
void RunLogFileCommand(CQuorvixApp& app, QWidget* mainWindow);          // 32779
void RunLogOptionsCommand(CQuorvixApp& app, QWidget* mainWindow);       // 32780

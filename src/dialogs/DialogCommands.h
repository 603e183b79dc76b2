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
// The audit trail viewer over the data directory: read-only, so it runs in any state and
// copies nothing back.
void RunAuditTrailCommand(CQuorvixApp& app, QWidget* mainWindow);       // 32782
void RunLogOptionsCommand(CQuorvixApp& app, QWidget* mainWindow);       // 32780

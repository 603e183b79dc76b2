#include "dialogs/DialogCommands.h"

#include <array>
#include <cstddef>
#include <string>

#include "app/CQuorvixApp.h"
#include "dialogs/CComSettingsDlg.h"
#include "dialogs/CHeaderDlg.h"
#include "dialogs/CLogDlg.h"
#include "dialogs/CLogOptionsDlg.h"
#include "dialogs/COutputDirDlg.h"
#include "dialogs/COutputFormatsDlg.h"

namespace {

// Profile section and keys of the device path each port opens, with their defaults.
constexpr const char* kDevicesSection = "Devices";
constexpr std::array<const char*, 2> kDeviceKeys = {"COM1", "COM2"};
constexpr std::array<const char*, 2> kDeviceDefaults = {"/dev/ttyS0", "/dev/ttyS1"};

// The text of a header up to its first zero byte.
std::string HeaderText(const std::string& stored) { return stored.substr(0, stored.find('\0')); }

}  // namespace

void RunOutputDirectoryCommand(CQuorvixApp& app, QWidget* mainWindow) {
  COutputDirDlg dlg(mainWindow);
  dlg.m_strDir = app.m_strDataDir;
  if (dlg.exec() != QDialog::Accepted) return;
  std::string dir = dlg.m_strDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  app.m_strDataDir = dir;
  app.WriteProfile();
}

void RunComSettingsCommand(CQuorvixApp& app, QWidget* mainWindow) {
  CComSettingsDlg dlg(mainWindow);
  dlg.m_nBaud = app.m_nBaud;
  dlg.m_nParity = app.m_nParity;
  dlg.m_nStopBits = app.m_nStopBits;
  dlg.m_nDataBits = app.m_nDataBits;
  dlg.m_nPort = app.m_nPort;
  std::array<std::string, 2> before;
  for (std::size_t i = 0; i < before.size(); ++i) {
    before[i] = app.Profile().GetString(kDevicesSection, kDeviceKeys[i], kDeviceDefaults[i]);
    dlg.m_strDevice[i] = before[i];
  }
  if (dlg.exec() != QDialog::Accepted) return;
  app.m_nBaud = dlg.m_nBaud;
  app.m_nParity = dlg.m_nParity;
  app.m_nStopBits = dlg.m_nStopBits;
  app.m_nDataBits = dlg.m_nDataBits;
  app.m_nPort = dlg.m_nPort;
  app.BuildComMode();
  // The chosen port's path is always written; the other one only when it was changed.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (static_cast<std::size_t>(dlg.m_nPort) == i || dlg.m_strDevice[i] != before[i]) {
      (void)app.Profile().WriteString(kDevicesSection, kDeviceKeys[i], dlg.m_strDevice[i]);
    }
  }
  app.WriteProfile();
}

void RunOutputFormatsCommand(CQuorvixApp& app, QWidget* mainWindow) {
  COutputFormatsDlg dlg(mainWindow);
  for (std::size_t i = 0; i < dlg.m_nOutFormat.size(); ++i) dlg.m_nOutFormat[i] = app.m_nOutFormat[i];
  if (dlg.exec() != QDialog::Accepted) return;
  for (std::size_t i = 0; i < dlg.m_nOutFormat.size(); ++i) app.m_nOutFormat[i] = dlg.m_nOutFormat[i];
  app.WriteProfile();
}

void RunHeadersCommand(CQuorvixApp& app, QWidget* mainWindow) {
  CHeaderDlg dlg(app.Ui(), mainWindow);
  for (std::size_t k = 0; k < dlg.m_szHeader.size(); ++k) {
    dlg.m_szHeader[k] = HeaderText(app.m_szHeader[k]);
    dlg.m_nTerminator[k] = app.m_nTerminator[k];
  }
  if (dlg.exec() != QDialog::Accepted) return;
  for (std::size_t k = 0; k < dlg.m_szHeader.size(); ++k) {
    app.m_szHeader[k] = dlg.m_szHeader[k];
    app.m_nTerminator[k] = dlg.m_nTerminator[k];
  }
  app.WriteProfile();
}

void RunLogFileCommand(CQuorvixApp& app, QWidget* mainWindow) {
  CLogDlg dlg(app.Files(), app.Ui(), mainWindow);
  dlg.m_strLogFile = app.LogFilePath();
  dlg.m_bLimitLog = app.m_bLimitLog;
  dlg.m_nLimitNumber = app.m_nLimitNumber;
  (void)dlg.exec();
}

void RunLogOptionsCommand(CQuorvixApp& app, QWidget* mainWindow) {
  CLogOptionsDlg dlg(mainWindow);
  dlg.m_bLogOutErrors = app.m_bLogOutErrors;
  dlg.m_bLogComErrors = app.m_bLogComErrors;
  dlg.m_bLogOnline = app.m_bLogOnline;
  dlg.m_bLogPowerfail = app.m_bLogPowerfail;
  dlg.m_bLogProtocol = app.m_bLogProtocol;
  dlg.m_bLogConvert = app.m_bLogConvert;
  dlg.m_bLimitLog = app.m_bLimitLog;
  dlg.m_nLimitNumber = app.m_nLimitNumber;
  if (dlg.exec() != QDialog::Accepted) return;
  app.m_bLogOutErrors = dlg.m_bLogOutErrors;
  app.m_bLogComErrors = dlg.m_bLogComErrors;
  app.m_bLogOnline = dlg.m_bLogOnline;
  app.m_bLogPowerfail = dlg.m_bLogPowerfail;
  app.m_bLogProtocol = dlg.m_bLogProtocol;
  app.m_bLogConvert = dlg.m_bLogConvert;
  app.m_bLimitLog = dlg.m_bLimitLog;
  app.m_nLimitNumber = dlg.m_nLimitNumber;
  app.WriteProfile();
}

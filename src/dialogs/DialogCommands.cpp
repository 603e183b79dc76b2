#include "dialogs/DialogCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/CQuorvixApp.h"
#include "dialogs/CAuditDlg.h"
#include "dialogs/CComSettingsDlg.h"
#include "dialogs/CHeaderDlg.h"
#include "dialogs/CLogDlg.h"
#include "dialogs/CLogOptionsDlg.h"
#include "dialogs/COutputDirDlg.h"
#include "dialogs/COutputFormatsDlg.h"
#include "platform/FileSystem.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserInterface.h"

namespace {

// Profile section and keys of the device path each port opens, with their defaults.
constexpr const char* kDevicesSection = "Devices";
constexpr std::array<const char*, 2> kDeviceKeys = {"COM1", "COM2"};
constexpr std::array<const char*, 2> kDeviceDefaults = {"/dev/ttyS0", "/dev/ttyS1"};

// The text of a header up to its first zero byte.
std::string HeaderText(const std::string& stored) { return stored.substr(0, stored.find('\0')); }

// A setting and the dialog member of the same name, copied in before the dialog runs and back
// after OK.
template <class Dlg>
struct Link {
  std::int16_t AppSettings::*setting;
  std::int16_t Dlg::*member;
};

template <class Dlg, std::size_t N>
void CopyIn(const AppSettings& app, Dlg& dlg, const Link<Dlg> (&links)[N]) {
  for (const Link<Dlg>& link : links) dlg.*link.member = app.*link.setting;
}

template <class Dlg, std::size_t N>
void CopyBack(const Dlg& dlg, AppSettings& app, const Link<Dlg> (&links)[N]) {
  for (const Link<Dlg>& link : links) app.*link.setting = dlg.*link.member;
}

constexpr Link<CComSettingsDlg> kComLinks[] = {
    {&AppSettings::m_nBaud, &CComSettingsDlg::m_nBaud},
    {&AppSettings::m_nParity, &CComSettingsDlg::m_nParity},
    {&AppSettings::m_nStopBits, &CComSettingsDlg::m_nStopBits},
    {&AppSettings::m_nDataBits, &CComSettingsDlg::m_nDataBits},
    {&AppSettings::m_nPort, &CComSettingsDlg::m_nPort}};

constexpr Link<CLogOptionsDlg> kLogOptionLinks[] = {
    {&AppSettings::m_bLogOutErrors, &CLogOptionsDlg::m_bLogOutErrors},
    {&AppSettings::m_bLogComErrors, &CLogOptionsDlg::m_bLogComErrors},
    {&AppSettings::m_bLogOnline, &CLogOptionsDlg::m_bLogOnline},
    {&AppSettings::m_bLogPowerfail, &CLogOptionsDlg::m_bLogPowerfail},
    {&AppSettings::m_bLogProtocol, &CLogOptionsDlg::m_bLogProtocol},
    {&AppSettings::m_bLogConvert, &CLogOptionsDlg::m_bLogConvert},
    {&AppSettings::m_bLimitLog, &CLogOptionsDlg::m_bLimitLog},
    {&AppSettings::m_nLimitNumber, &CLogOptionsDlg::m_nLimitNumber}};

// Looks at the data directory chosen before it is kept: a folder that is missing is offered to
// be made; one that cannot be written is said so. Either way the text is kept as typed, so a
// folder that a mount brings later can be chosen now.
void CheckDataDirectory(CQuorvixApp& app, const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    const std::string question = "The folder " + dir + " does not exist. Create it?";
    if (app.Ui().MessageBox(question, MsgButtons::kYesNo, MsgIcon::kQuestion) != MsgAnswer::kYes) {
      return;
    }
    if (!MakeDirectories(app.Files(), dir)) {
      const int error = app.Files().LastError();
      app.Ui().MessageBox("The folder " + dir + " cannot be created: " +
                              std::strerror(error != 0 ? error : EIO) + ".",
                          MsgButtons::kOk, MsgIcon::kExclamation);
    }
    return;
  }
  int error = 0;
  if (::stat(dir.c_str(), &st) != 0) {
    error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    error = ENOTDIR;
  } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    error = errno;
  }
  if (error == 0) return;
  app.Ui().MessageBox("The folder " + dir + " cannot be written: " + std::strerror(error) +
                          ". Until it can, the protocols go to " + app.RecoverFilePath() + ".",
                      MsgButtons::kOk, MsgIcon::kExclamation);
}

}  // namespace

void RunOutputDirectoryCommand(CQuorvixApp& app, QWidget* mainWindow) {
  COutputDirDlg dlg(mainWindow);
  dlg.m_strDir = app.Settings().m_strDataDir;
  if (dlg.exec() != QDialog::Accepted) return;
  std::string dir = dlg.m_strDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  CheckDataDirectory(app, dir);
  app.EditSettings()->m_strDataDir = dir;
  app.WriteProfile();
}

void RunComSettingsCommand(CQuorvixApp& app, QWidget* mainWindow) {
  CComSettingsDlg dlg(mainWindow);
  CopyIn(app.Settings(), dlg, kComLinks);
  std::array<std::string, 2> before;
  for (std::size_t i = 0; i < before.size(); ++i) {
    before[i] = app.Profile().GetString(kDevicesSection, kDeviceKeys[i], kDeviceDefaults[i]);
    dlg.m_strDevice[i] = before[i];
  }
  if (dlg.exec() != QDialog::Accepted) return;
  AppSettings next = app.Settings();
  CopyBack(dlg, next, kComLinks);
  app.ChangeSettings(next);
  // The chosen port's path is always written; the other one only when it was changed.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (static_cast<std::size_t>(dlg.m_nPort) == i || dlg.m_strDevice[i] != before[i]) {
      (void)app.ChangeProfileString(kDevicesSection, kDeviceKeys[i], dlg.m_strDevice[i],
                                    kDeviceDefaults[i]);
    }
  }
  app.WriteProfile();
}

void RunOutputFormatsCommand(CQuorvixApp& app, QWidget* mainWindow) {
  COutputFormatsDlg dlg(mainWindow);
  dlg.m_nOutFormat = app.Settings().m_nOutFormat;
  if (dlg.exec() != QDialog::Accepted) return;
  app.EditSettings()->m_nOutFormat = dlg.m_nOutFormat;
  app.WriteProfile();
}

void RunHeadersCommand(CQuorvixApp& app, QWidget* mainWindow) {
  CHeaderDlg dlg(app.Ui(), mainWindow);
  for (std::size_t k = 0; k < dlg.m_szHeader.size(); ++k) {
    dlg.m_szHeader[k] = HeaderText(app.Settings().m_szHeader[k]);
    dlg.m_nTerminator[k] = app.Settings().m_nTerminator[k];
  }
  if (dlg.exec() != QDialog::Accepted) return;
  AppSettings next = app.Settings();
  for (std::size_t k = 0; k < dlg.m_szHeader.size(); ++k) {
    next.m_szHeader[k] = dlg.m_szHeader[k];
    next.m_nTerminator[k] = dlg.m_nTerminator[k];
  }
  app.ChangeSettings(next);
  app.WriteProfile();
}

void RunLogFileCommand(CQuorvixApp& app, QWidget* mainWindow) {
  // Entries a protocol's end holds for the idle step, which waits while the viewer is open:
  // the viewer shows them too.
  app.HoldLog(false);
  CLogDlg dlg(app.Files(), app.Ui(), mainWindow);
  dlg.m_strLogFile = app.LogFilePath();
  dlg.m_bLimitLog = app.Settings().m_bLimitLog;
  dlg.m_nLimitNumber = app.Settings().m_nLimitNumber;
  (void)dlg.exec();
  if (dlg.m_nDeletedSaved > 0) {
    ProgramEvent deleted(EventKind::kLogEntriesDeleted);
    deleted.lines = dlg.m_nDeletedSaved;
    deleted.text = dlg.m_strFirstDeleted;
    deleted.lastText = dlg.m_strLastDeleted;
    app.Events().Publish(deleted);
  }
}

void RunAuditTrailCommand(CQuorvixApp& app, QWidget* mainWindow) {
  // A file system of the viewer's own: its reading thread shares no state (the last error)
  // with the files the program goes on writing while the viewer is open.
  PosixFileSystem disk;
  CAuditDlg dlg(disk, mainWindow);
  dlg.m_strDataDir = app.Settings().m_strDataDir;
  (void)dlg.exec();
}

void RunLogOptionsCommand(CQuorvixApp& app, QWidget* mainWindow) {
  CLogOptionsDlg dlg(mainWindow);
  CopyIn(app.Settings(), dlg, kLogOptionLinks);
  if (dlg.exec() != QDialog::Accepted) return;
  AppSettings next = app.Settings();
  CopyBack(dlg, next, kLogOptionLinks);
  app.ChangeSettings(next);
  app.WriteProfile();
}

// Renders every dialog with sample settings into PNG files, for the documentation and for a
// look at the layouts: dialog_screenshots OUTPUT_FOLDER (run it under xvfb-run or offscreen).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <string>

#include "dialogs/CComSettingsDlg.h"
#include "dialogs/CHeaderDlg.h"
#include "dialogs/CLogDlg.h"
#include "dialogs/CLogOptionsDlg.h"
#include "dialogs/COutputDirDlg.h"
#include "dialogs/COutputFormatsDlg.h"
#include "dialogs/AppLook.h"
#include "platform/PosixFileSystem.h"
#include "support/FakeUserInterface.h"
#include "support/LogTestFiles.h"

namespace {

bool Save(QDialog& dlg, const QString& folder, const char* name) {
  dlg.show();
  QApplication::processEvents();
  const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
  const bool ok = dlg.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  dlg.hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialog_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);

  // The look the desktop program gives its dialogs.
  ApplyDialogColours(app);

  PosixFileSystem files;
  FakeUserInterface ui;
  bool ok = true;

  const std::string logPath = (folder + QStringLiteral("/QUORVIX.LOG")).toStdString();
  {
    std::FILE* log = std::fopen(logPath.c_str(), "wb");
    if (log == nullptr) return 1;
    const std::string bytes = logtest::Log(250);
    std::fwrite(bytes.data(), 1, bytes.size(), log);
    std::fclose(log);
  }
  {
    CLogDlg dlg(files, ui);
    dlg.m_strLogFile = logPath;
    dlg.m_bLimitLog = 1;
    dlg.m_nLimitNumber = 100;
    dlg.show();
    dlg.m_listLog->selectionModel()->select(dlg.m_listLog->model()->index(2, 0),
                                            QItemSelectionModel::Select);
    ok = Save(dlg, folder, "log") && ok;
  }
  std::remove(logPath.c_str());
  {
    CLogOptionsDlg dlg;
    dlg.m_bLogOnline = dlg.m_bLogPowerfail = dlg.m_bLogProtocol = 1;
    dlg.m_bLogComErrors = dlg.m_bLogOutErrors = 1;
    dlg.m_bLimitLog = 1;
    dlg.m_nLimitNumber = 100;
    ok = Save(dlg, folder, "log-options") && ok;
  }
  {
    COutputDirDlg dlg;
    dlg.m_strDir = "/home/lab/quorvix/";
    ok = Save(dlg, folder, "output-directory") && ok;
  }
  {
    CComSettingsDlg dlg;
    dlg.m_nBaud = 2;
    dlg.m_nParity = 1;
    dlg.m_nStopBits = 0;
    dlg.m_nDataBits = 0;
    dlg.m_nPort = 0;
    dlg.m_strDevice = {"/dev/ttyUSB0", "/dev/ttyS1"};
    dlg.m_detectedPorts = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    ok = Save(dlg, folder, "com-settings") && ok;
  }
  {
    COutputFormatsDlg dlg;
    for (std::size_t i = 0; i < dlg.m_nOutFormat.size(); ++i) dlg.m_nOutFormat[i] = static_cast<std::int16_t>(i % 4);
    ok = Save(dlg, folder, "output-formats") && ok;
  }
  {
    CHeaderDlg dlg(ui);
    dlg.m_szHeader = {"Quorvix Monitor\tPlain", "Sample\tCPM\tTime", "", ""};
    dlg.m_nTerminator = {0, 1, 2, 0};
    ok = Save(dlg, folder, "header") && ok;
  }
  return ok ? 0 : 1;
}

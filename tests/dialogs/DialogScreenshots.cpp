// Renders every dialog with sample settings into PNG files, for the documentation and for a
// look at the layouts: dialog_screenshots OUTPUT_FOLDER (run it under xvfb-run or offscreen).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <string>

#include "dialogs/CAuditDlg.h"
#include "dialogs/CComSettingsDlg.h"
#include "dialogs/CHeaderDlg.h"
#include "dialogs/CLogDlg.h"
#include "dialogs/CLogOptionsDlg.h"
#include "dialogs/COutputDirDlg.h"
#include "dialogs/COutputFormatsDlg.h"
#include "dialogs/AppLook.h"
#include "platform/PosixFileSystem.h"
#include "support/AuditJournals.h"
#include "support/FakeUserInterface.h"
#include "support/LogTestFiles.h"

namespace {

// Shows the dialog, grabs it into folder/name.png and hides it again. A failure is printed and
// returned, not fatal, so the caller can go on with the next dialog.
bool Save(QDialog& dlg, const QString& folder, const char* name) {
  dlg.show();
  // Lets the pending show, layout and paint events run, so the grab gets the finished layout.
  QApplication::processEvents();
  const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
  // The image format follows from the ".png" suffix; save() returns false if the file cannot be
  // written.
  const bool ok = dlg.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  dlg.hide();
  return ok;
}

// A few days of a laboratory's audit journal; `forged` changes one value afterwards.
void WriteSampleJournal(const std::string& dataDir, bool forged) {
  // Each entry carries the same instant twice, in UTC and in local time: 07:58:10.412Z is
  // 08:58:10.412+01:00. The two must be changed together.
  audittest::Journal journal;
  journal.Add("start", R"({"program":"quorvix","version":"1.0.0"})", "2026-12-22T07:58:10.412Z",
              "2026-12-22T08:58:10.412+01:00");
  journal.Add("online", R"({"port":"COM1","mode":"/dev/ttyS0 9600 7E1"})", "2026-12-22T07:58:12.003Z",
              "2026-12-22T08:58:12.003+01:00");
  journal.Add("protocol-started", R"({"file":"05/05122200.TXT","protocol":5})",
              "2026-12-22T08:14:40.120Z", "2026-12-22T09:14:40.120+01:00");
  journal.Add("protocol-finished",
              R"({"file":"05/05122200.TXT","sha256":"3f2a9c0e41b7d85e6f1c2a9b0d4e7f3a5c8b1e2d9f0a6c3b7e4d1a8f5c2b9e06","size":48213})",
              "2026-12-22T08:31:02.877Z", "2026-12-22T09:31:02.877+01:00");
  journal.Add("offline", "{}", "2026-12-22T16:30:00.000Z", "2026-12-22T17:30:00.000+01:00");
  journal.Add("setting-changed", R"({"section":"COMSettings","key":"Baud","old":"2","new":"4"})",
              "2026-12-23T09:02:45.310Z", "2026-12-23T10:02:45.310+01:00", "anna", "bench-2");
  journal.Add("setting-changed", R"({"section":"OutputFormats","key":"Program05","old":"0","new":"2"})",
              "2026-12-23T09:03:10.004Z", "2026-12-23T10:03:10.004+01:00", "anna", "bench-2");
  journal.Add("log-entries-deleted", R"({"count":3,"first":"12/22/26 08:58:12 Online","last":"12/22/26 17:30:00 Offline"})",
              "2026-12-23T09:05:00.000Z", "2026-12-23T10:05:00.000+01:00", "anna", "bench-2");
  journal.Add("online", R"({"port":"COM1","mode":"/dev/ttyS0 19200 7E1"})", "2026-12-24T07:00:01.500Z",
              "2026-12-24T08:00:01.500+01:00");
  journal.Add("device-lost", R"({"device":"/dev/ttyS0"})", "2026-12-24T11:12:13.000Z",
              "2026-12-24T12:12:13.000+01:00");
  journal.Add("device-back", R"({"device":"/dev/ttyS0"})", "2026-12-24T11:12:20.000Z",
              "2026-12-24T12:12:20.000+01:00");
  if (forged) {
    std::string& line = journal.files["AUDIT/202612.jsonl"][5];
    line.replace(line.find("\"new\":\"4\""), 9, "\"new\":\"3\"");
  }
  journal.WriteTo(dataDir);
}

// Writes the sample journal into a scratch folder below the output folder, takes the picture once
// the dialog has loaded it, and removes the scratch folder. Both audit pictures use the same
// folder, so the second starts from an empty one.
bool SaveAudit(PosixFileSystem& files, const QString& folder, bool forged, const char* name) {
  const std::string dataDir = (folder + QStringLiteral("/audit-sample/")).toStdString();
  QDir().mkpath(QString::fromStdString(dataDir));
  WriteSampleJournal(dataDir, forged);
  CAuditDlg dlg(files);
  dlg.m_strDataDir = dataDir;
  dlg.show();
  // Loading is not finished when show() returns. The loop keeps handling events while it waits,
  // and a picture taken before IsLoaded() could miss entries.
  while (!dlg.IsLoaded()) {
    QThread::msleep(1);
    QApplication::processEvents();
  }
  dlg.resize(980, 420);
  const bool ok = Save(dlg, folder, name);
  QDir(QString::fromStdString(dataDir)).removeRecursively();
  return ok;
}

}  // namespace

// Returns 2 without a folder argument, 1 if the sample log cannot be created or a picture fails,
// and 0 when all were written.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialog_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  // Arguments arrive in the locale's encoding, so they are not read as UTF-8 or Latin-1. mkpath
  // also creates missing parents and accepts a folder that is already there.
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);

  // The look the desktop program gives its dialogs.
  ApplyDialogColours(app);

  // Both live until main ends and so outlast the dialogs built on them in the blocks below.
  PosixFileSystem files;
  FakeUserInterface ui;
  bool ok = true;

  const std::string logPath = (folder + QStringLiteral("/QUORVIX.LOG")).toStdString();
  {
    std::FILE* log = std::fopen(logPath.c_str(), "wb");
    if (log == nullptr) return 1;
    const std::string bytes = logtest::Log(250);
    std::fwrite(bytes.data(), 1, bytes.size(), log);
    // Closing flushes the bytes, so the log dialog finds the complete file.
    std::fclose(log);
  }
  {
    CLogDlg dlg(files, ui);
    dlg.m_strLogFile = logPath;
    dlg.m_bLimitLog = 1;
    dlg.m_nLimitNumber = 100;
    // Shown here already so that the third row can be selected; the show() inside Save then meets
    // a visible dialog and changes nothing.
    dlg.show();
    dlg.m_listLog->selectionModel()->select(dlg.m_listLog->model()->index(2, 0),
                                            QItemSelectionModel::Select);
    // Save stands on the left of && here and below. With ok first, one failed picture would skip
    // all the later ones.
    ok = Save(dlg, folder, "log") && ok;
  }
  // Removed only after the log dialog's block has ended. It is sample data and does not belong
  // among the pictures.
  std::remove(logPath.c_str());
  ok = SaveAudit(files, folder, false, "audit-trail") && ok;
  ok = SaveAudit(files, folder, true, "audit-trail-broken") && ok;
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
    // The first device is also in the detected list and the second is not, so the picture covers
    // both situations.
    dlg.m_strDevice = {"/dev/ttyUSB0", "/dev/ttyS1"};
    dlg.m_detectedPorts = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    ok = Save(dlg, folder, "com-settings") && ok;
  }
  {
    COutputFormatsDlg dlg;
    // Cycles through 0 to 3, so all four formats appear in one picture.
    for (std::size_t i = 0; i < dlg.m_nOutFormat.size(); ++i) dlg.m_nOutFormat[i] = static_cast<std::int16_t>(i % 4);
    ok = Save(dlg, folder, "output-formats") && ok;
  }
  {
    CHeaderDlg dlg(ui);
    // Two filled and two empty header strings, with three different terminators among the four.
    // The tabs are real tab characters, as a header would contain them.
    dlg.m_szHeader = {"Quorvix Monitor\tPlain", "Sample\tCPM\tTime", "", ""};
    dlg.m_nTerminator = {0, 1, 2, 0};
    ok = Save(dlg, folder, "header") && ok;
  }
  return ok ? 0 : 1;
}

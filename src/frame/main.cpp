// quorvix: the desktop program.
#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QStringList>

#include <memory>
#include <string>

#include "app/CQuorvixApp.h"
#include "frame/AppLook.h"
#include "frame/CMainFrame.h"
#include "frame/DesktopIdle.h"
#include "frame/QtUserInterface.h"
#include "frame/Resources.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PosixFileSystem.h"
#include "platform/qt/QtIdleDriver.h"
#include "platform/qt/QtReopenTimer.h"
#include "platform/qt/QtSerialDevice.h"
#include "reception/CCommReceiver.h"

namespace {
// Everything after the program name, the arguments joined by single blanks.
std::string CommandLineAfterProgramName(const QStringList& arguments) {
  std::string line;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (i > 1) line += ' ';
    line += arguments[i].toLocal8Bit().toStdString();
  }
  return line;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quorvix"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvix Monitor"));
  QApplication::setApplicationVersion(QStringLiteral(QUORVIX_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quorvix"));
  InitQuorvixResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quorvix.svg")));
  ApplyDialogColours(application);

  PosixFileSystem files;
  SystemClock clock;
  QtUserInterface ui;
  QtSerialDevice serial;
  CQuorvixApp app(AppPlatform{&files, &clock, &ui, &serial, DefaultProfilePath(), HomeDirectory()});
  CCommReceiver receiver(app);
  app.SetCommTarget(&receiver);

  CMainFrame frame(app);
  ui.SetFrame(&frame);
  app.InitInstance(CommandLineAfterProgramName(QApplication::arguments()));
  frame.UpdateCommandUi();
  frame.show();

  // The session is ending: ask while online, and cancel the shutdown on No.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &frame, [&frame](QSessionManager& manager) {
    if (!manager.allowsInteraction()) return;
    const bool allowed = frame.OnQueryEndSession();
    manager.release();
    if (!allowed) manager.cancel();
  });

  const std::unique_ptr<QtIdleDriver> idle = MakeDesktopIdleDriver(app, frame);
  // A device that goes away while online is reopened every second until it is back or the
  // user goes offline.
  QtReopenTimer reopen(app);
  const int code = QApplication::exec();
  ui.SetFrame(nullptr);
  return app.ExitInstance(code);
}

// quorvix: the desktop program.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <signal.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "driver/QtAppRuntime.h"
#include "driver/QtIdleDriver.h"
#include "driver/QtStopSignals.h"
#include "dialogs/AppLook.h"
#include "frame/CMainFrame.h"
#include "frame/DesktopIdle.h"
#include "frame/QtUserInterface.h"
#include "frame/Resources.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kUsage =
    "Usage: quorvix [--online] [ARGUMENT...]\n"
    "       quorvix --help | -h | --version\n"
    "\n"
    "Quorvix Monitor: shows what the counter prints on its serial line and files every\n"
    "protocol into the data directory. Settings come from the profile ($QUORVIX_PROFILE, else\n"
    "$XDG_CONFIG_HOME/quorvix/QUORVIX.INI); [Devices] COM1 and COM2 name the devices.\n"
    "\n"
    "  --online    go online at once, as the Online command does\n"
    "  --help, -h  show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Other arguments are the program's command line: /ADMIN (the administrator switch)\n"
    "enables Output directory, COM settings and Log options.\n";

struct CommandLine {
  std::string passed;  // everything that is not our own option, joined by single blanks
  bool online = false;
  bool help = false;
  bool version = false;
};

CommandLine ReadCommandLine(int argc, char* argv[]) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--online") {
      line.online = true;
    } else {
      if (!line.passed.empty()) line.passed += ' ';
      line.passed += arg;
    }
  }
  return line;
}

// Once a stop signal came nobody may be there to answer: a message goes to standard error and
// gets the answer of Escape, so that the exit steps never wait for a click.
class DesktopUserInterface final : public QtUserInterface {
 public:
  void SetUnattended() { m_bUnattended = true; }

 protected:
  int Exec(QMessageBox& box) override {
    if (!m_bUnattended) return QtUserInterface::Exec(box);
    QString text = box.text();
    if (!box.informativeText().isEmpty()) text += QLatin1Char('\n') + box.informativeText();
    std::fprintf(stderr, "quorvix: %s\n", text.toLocal8Bit().constData());
    return static_cast<int>(box.standardButton(box.escapeButton()));
  }

 private:
  bool m_bUnattended = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  const CommandLine commandLine = ReadCommandLine(argc, argv);
  if (commandLine.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (commandLine.version) {
    std::printf("quorvix %s\n", QUORVIX_VERSION);
    return 0;
  }

  // On X11 the window is drawn to the server with plain image requests instead of shared
  // memory: with each line only a row and a pane change, and a shared-memory picture makes the
  // next paint wait for the server to have read the last one (a round trip per line). A value
  // the user set is left as it is.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication application(argc, argv);
  // SIGTERM ends the program as a session's end does (below, once the application is there);
  // one that comes during the start waits in the event loop.
  QtStopSignals stopSignals;
  std::function<void()> onStop;
  if (!stopSignals.Install({SIGTERM}, [&onStop] {
        if (onStop) onStop();
      })) {
    std::perror("quorvix: cannot make the signal pipe");
    return 1;
  }
  SetApplicationIdentity();
  InitQuorvixResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quorvix.svg")));
  ApplyDialogColours(application);

  DesktopUserInterface ui;
  // A device that goes away while online is reopened every second until it is back or the
  // user goes offline; what waits for the disk is tried again every second.
  QtAppRuntime runtime(ui, DefaultProfilePath(), HomeDirectory());
  CQuorvixApp& app = runtime.App();

  CMainFrame frame(app);
  ui.SetFrame(&frame);
  if (app.InitInstance(commandLine.passed) == 0) return 2;  // the profile cannot be read: told
  runtime.StartMetrics(app.Watch().strMetrics);
  frame.UpdateCommandUi();
  frame.show();

  // The session is ending: ask while online, and cancel the shutdown on No.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &frame, [&frame](QSessionManager& manager) {
    if (!manager.allowsInteraction()) return;
    const bool allowed = frame.OnQueryEndSession();
    manager.release();
    if (!allowed) manager.cancel();
  });

  // SIGTERM (systemd, a session manager without the session protocol, kill): offline without a
  // question, what waits saved, the profile written, then the exit steps as after a close.
  int stopCode = -1;
  onStop = [&app, &ui, &stopCode] {
    if (stopCode >= 0) return;
    ui.SetUnattended();
    stopCode = app.GoOffline() ? 0 : 1;
    app.WriteProfile();
    QApplication::exit(stopCode);
  };

  const std::unique_ptr<QtIdleDriver> idle = MakeDesktopIdleDriver(app, frame);
  // Asked for on the command line (the demo uses it): online once the event loop runs, unless
  // the idle step goes online by itself to resume an interrupted protocol.
  if (commandLine.online && !app.IsRecovering()) {
    QTimer::singleShot(0, &frame, [&app, &frame] {
      app.OnOnline();
      frame.UpdateCommandUi();
    });
  }
  const int code = QApplication::exec();
  ui.SetFrame(nullptr);
  const int status = app.ExitInstance(code);
  runtime.EndIfTheDiskHangs(status);
  return status;
}

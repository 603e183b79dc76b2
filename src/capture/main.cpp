// quorvix-capture: the application without a window, for a PC or a small board beside the
// counter. It starts up as the desktop program does, goes online by itself (or lets the idle
// step resume an interrupted protocol), files every protocol, echoes each displayed line to
// standard output and goes offline cleanly on SIGTERM or SIGINT.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "app/IniStore.h"
#include "audit/AuditFormat.h"
#include "capture/CaptureOutput.h"
#include "capture/HeadlessUserInterface.h"
#include "capture/JournalEvents.h"
#include "capture/SystemdNotifier.h"
#include "document/CQuorvixDoc.h"
#include "driver/QtAppRuntime.h"
#include "driver/QtIdleDriver.h"
#include "eventlog/LogViewerModel.h"
#include "output/MultiCalcRecords.h"
#include "platform/Paths.h"

namespace {

constexpr int kExitCloseFailed = 1;
constexpr int kExitBadSettings = 2;
constexpr int kExitUsage = 64;
constexpr int kExitRecordNotWhole = 3;

constexpr const char* kUsage =
    "Usage: quorvix-capture [--quiet | --verbose] [--metrics FILE] [ARGUMENT...]\n"
    "       quorvix-capture --print-log FILE\n"
    "       quorvix-capture --print-records FILE.DA\n"
    "       quorvix-capture --verify-audit FILE...\n"
    "       quorvix-capture --check-profile\n"
    "\n"
    "Holds the counter's serial line, files every protocol it prints and keeps the event log,\n"
    "without a window. Settings come from the profile ($QUORVIX_PROFILE, else\n"
    "$XDG_CONFIG_HOME/quorvix/QUORVIX.INI); [Devices] COM1 names the device to open.\n"
    "Goes online at once, or resumes an interrupted protocol after a power failure. Stop it\n"
    "with SIGTERM or SIGINT (Ctrl-C): it goes offline and writes the profile.\n"
    "\n"
    "Each received line is echoed to standard output; messages, the window title (Online,\n"
    "Offline) and the file and protocol being filed go to standard error. A reader that is\n"
    "slow or gone costs only the echo, never the filing.\n"
    "\n"
    "  --quiet            no echo and no file and protocol lines: only messages and errors\n"
    "  --verbose          also a line for each sample received\n"
    "  --metrics FILE     write the metrics for Prometheus (node_exporter's textfile\n"
    "                     collector) to FILE, every 10 s and at every change; instead of\n"
    "                     the profile's [Watch] Metrics\n"
    "  --print-log FILE   print the entries of an event log file (QUORVIX.LOG) and exit\n"
    "  --print-records FILE.DA\n"
    "                     print the records of a MultiCalc file as CSV (record, field3,\n"
    "                     field4, valueA, rootA, valueB, rootB; the missing value empty)\n"
    "                     and exit; a record that is not whole is told on standard error\n"
    "  --verify-audit FILE...\n"
    "                     check the chain of the audit journal's files (AUDIT/YYYYMM.jsonl,\n"
    "                     oldest first) across them, print the first entry that breaks it\n"
    "                     and why, and exit\n"
    "  --check-profile    check that the profile can be read as the start reads it (a\n"
    "                     missing one gives the defaults) and exit: 0 it can, 2 it cannot\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Other arguments are handed to the program as its command line (the administrator switch).\n"
    "Exit status: 0 stopped cleanly, 1 the port did not close properly, 2 the COM settings\n"
    "cannot be used or the profile cannot be read, 64 wrong usage; --print-log and\n"
    "--print-records: 1 the file cannot be read, and --print-records 3 the file ends in a\n"
    "record that is not whole; --verify-audit: 0 the chain is whole, 1 it is broken or a file\n"
    "cannot be read.\n";

// Time the last echo and messages get at the end before they are given up.
constexpr int kFinishMs = 500;
// How often output that a reader could not take is tried again.
constexpr int kFlushRetryMs = 50;

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// Echoes each line the document keeps for display, once it has been handled and its filing
// tried: the lines of a drain are echoed when they have been written together, so an echoed
// line is on the disk (or waits for it in the backlog).
class EchoObserver final : public IDocumentObserver {
 public:
  EchoObserver(CQuorvixDoc& doc, const COutputQueue& queue, CaptureOutput& out)
      : m_doc(doc), m_queue(queue), m_out(out) {}
  void OnUpdate() override {
    if (m_out.GetVerbosity() == Verbosity::kQuiet) return;
    if (m_queue.HasUntried()) return;
    // Lines the document dropped before they could be echoed (only in a drain of more lines
    // than it holds) are passed over.
    const std::int64_t count = m_doc.GetLineCount();
    m_nNext = std::max(m_nNext, m_doc.GetFirstLine());
    for (; m_nNext < count; ++m_nNext) {
      const std::string& line = m_doc.GetLine(m_nNext);
      if (m_nNext == 0 && line.empty()) continue;
      m_out.Echo(line);
    }
  }
  void OnInitialUpdate() override { m_nNext = 0; }

 private:
  CQuorvixDoc& m_doc;
  const COutputQueue& m_queue;
  CaptureOutput& m_out;
  std::int64_t m_nNext = 0;
};

CaptureOutput* g_pOutput = nullptr;

// Qt's own warnings go the way of every other message.
void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (g_pOutput == nullptr) return;
  Severity severity = Severity::kInfo;
  if (type == QtCriticalMsg || type == QtFatalMsg) severity = Severity::kError;
  if (type == QtWarningMsg) severity = Severity::kWarning;
  if (type == QtDebugMsg && g_pOutput->GetVerbosity() != Verbosity::kVerbose) return;
  g_pOutput->Message(severity, text.toStdString());
}

// Standard error of the printing commands, the way of every other message (their listing on
// standard output is the data asked for and is written whole).
CaptureOutput ErrorsOnly() {
  return CaptureOutput(-1, STDERR_FILENO, Verbosity::kNormal, CaptureOutput::JournalFromEnvironment(STDERR_FILENO));
}

// A line of what the printing commands list on standard output. A terminal is told no control
// characters: an entry of a shared log, a MultiCalc file or an audit journal may hold any bytes.
void PrintLine(const std::string& line) {
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::printf("%s\n", terminal ? ForTerminal(line).c_str() : line.c_str());
}

// --check-profile: the profile as the program's start reads it. 0 when it can be read (or is
// missing: the defaults); otherwise the reason on standard error and 2.
int CheckProfile() {
  PosixFileSystem files;
  const IniStore profile(files, DefaultProfilePath());
  IniStore::Snapshot snapshot({});
  if (int error = 0; !profile.ReadForStart(snapshot, error)) {
    CaptureOutput errors = ErrorsOnly();
    errors.Message(Severity::kError, IniStore::ReadErrorText(profile.Path(), error));
    errors.Finish(kFinishMs);
    return kExitBadSettings;
  }
  return 0;
}

// The entries of an event log, oldest first, read as the log viewer reads them.
int PrintLog(const char* path) {
  PosixFileSystem files;
  LogViewerModel log(files, path, 0, 0);
  if (const LogViewerModel::Status status = log.Load(); status != LogViewerModel::Status::kOk) {
    CaptureOutput errors = ErrorsOnly();
    errors.Message(Severity::kError, std::string(path) + ": " + LogViewerModel::MessageText(status) + "\n" +
                                         log.ErrorDetails());
    errors.Finish(kFinishMs);
    return 1;
  }
  for (std::size_t i = log.ItemCount(); i-- > 0;) PrintLine(log.ItemText(i));
  return 0;
}

// The records of a MultiCalc file as CSV on standard output; read without a lock, so a
// file that is being written goes on being written.
int PrintRecords(const char* path) {
  PosixFileSystem files;
  std::string bytes;
  CaptureOutput errors = ErrorsOnly();
  if (!ReadWholeFile(files, path, bytes, OpenMode::kReadUnlocked)) {
    errors.Message(Severity::kError, std::string(path) + ": cannot be read");
    errors.Finish(kFinishMs);
    return 1;
  }
  const MultiCalcRecords content = MultiCalcRecords::Decode(bytes);
  std::fputs("record,field3,field4,valueA,rootA,valueB,rootB\n", stdout);
  for (std::size_t i = 0; i < content.records.size(); ++i) {
    std::string row = std::to_string(i + 1);
    for (const std::string& column : MultiCalcColumnTexts(content.records[i])) {
      row += ',';
      row += column;
    }
    PrintLine(row);
  }
  std::fflush(stdout);
  for (const std::size_t i : content.oddRecords) {
    errors.Message(Severity::kWarning, std::string(path) + ": record " + std::to_string(i + 1) +
                                           " does not read as a MultiCalc record (its always-zero words or "
                                           "repeated values differ)");
  }
  if (content.nPartialBytes != 0) {
    errors.Message(Severity::kError, std::string(path) + ": record " + std::to_string(content.records.size() + 1) +
                                         " is not whole (" + std::to_string(content.nPartialBytes) + " of " +
                                         std::to_string(MultiCalcRecord::kSize) + " bytes)");
    errors.Finish(kFinishMs);
    return kExitRecordNotWhole;
  }
  errors.Finish(kFinishMs);
  return 0;
}

// The chain of the audit journal across `paths`: "whole" with the count on standard output and
// 0, or the first entry that breaks it, why, and the entry's line, and 1.
int VerifyAudit(const std::vector<std::string>& paths) {
  PosixFileSystem files;
  const audit::Check check = audit::Verify(files, paths);
  if (check.whole) {
    std::printf("audit journal whole: %llu entries, last hash %s\n",
                static_cast<unsigned long long>(check.entries), check.lastHash.c_str());
    return 0;
  }
  PrintLine(check.file + ":" + std::to_string(check.line) + ": entry " + std::to_string(check.seq) +
            " breaks the chain: " + check.reason);
  std::string content;
  if (check.line > 0 && ReadWholeFile(files, check.file, content, OpenMode::kReadUnlocked)) {
    std::size_t start = 0;
    for (std::uint64_t n = 1; n < check.line && start != std::string::npos; ++n) {
      start = content.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start != std::string::npos) {
      PrintLine(content.substr(start, content.find('\n', start) - start));
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  Verbosity verbosity = Verbosity::kNormal;
  std::string metricsPath;  // --metrics FILE
  std::vector<std::string> passed;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("quorvix-capture %s\n", QUORVIX_VERSION);
      return 0;
    }
    if (arg == "--quiet") {
      verbosity = Verbosity::kQuiet;
    } else if (arg == "--verbose") {
      verbosity = Verbosity::kVerbose;
    } else if (arg == "--metrics") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fputs(kUsage, stderr);
        return kExitUsage;
      }
      metricsPath = argv[++i];
    } else if (arg == "--print-log" || arg == "--print-records") {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
      }
      return arg == "--print-log" ? PrintLog(argv[i + 1]) : PrintRecords(argv[i + 1]);
    } else if (arg == "--check-profile") {
      return CheckProfile();
    } else if (arg == "--verify-audit") {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
      }
      return VerifyAudit(std::vector<std::string>(argv + i + 1, argv + argc));
    } else {
      passed.push_back(arg);
    }
  }
  std::string commandLine;
  for (const std::string& arg : passed) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += arg;
  }

  // A reader that closes its pipe ends only the echo (the write then fails with EPIPE).
  ::signal(SIGPIPE, SIG_IGN);
  CaptureOutput output(STDOUT_FILENO, STDERR_FILENO, verbosity, CaptureOutput::JournalFromEnvironment(STDERR_FILENO));
  output.SetJournalSender(CaptureOutput::SystemJournal());  // only under the journal
  g_pOutput = &output;
  qInstallMessageHandler(OnQtMessage);

  // Qt's own event dispatcher instead of GLib's main loop, which this program has no use for
  // and whose dispatching costs more per wake-up (the serial line's reader wakes the event loop
  // once a line, a timer or a signal the rest of the time). A value the caller set is left as
  // it is.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QCoreApplication qapp(argc, argv);
  // Whatever a reader could not take at once is written on as it makes room.
  QTimer flushTimer;
  flushTimer.setInterval(kFlushRetryMs);
  QObject::connect(&flushTimer, &QTimer::timeout, [&] {
    output.Flush();
    if (!output.HasHeld()) flushTimer.stop();
  });
  output.SetHeldListener([&] {
    if (!flushTimer.isActive()) flushTimer.start();
  });

  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    output.Message(Severity::kError, std::string("cannot make the signal pipe: ") + std::strerror(errno));
    output.Finish(kFinishMs);
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  HeadlessUserInterface ui(output);
  QtAppRuntime runtime(ui, DefaultProfilePath(), HomeDirectory());
  // Said like every other warning, never held up by a full standard error.
  runtime.Files().SetNotice(
      [&output](const std::string& text) { output.Message(Severity::kWarning, text); });
  CQuorvixApp& app = runtime.App();
  EchoObserver echo(app.GetDocument(), app.OutputQueue(), output);
  app.GetDocument().AddObserver(&echo);
  // Under systemd: how the service is (sd_notify) and the events as journal entries.
  const auto notifier = SystemdNotifier::FromEnvironment(app, ui);
  const auto journal = JournalEvents::ForJournal(app, output);
  if (app.InitInstance(commandLine) == 0) {
    // The profile is there but cannot be read: told, and nothing started.
    output.Finish(kFinishMs);
    g_pOutput = nullptr;
    return kExitBadSettings;
  }
  runtime.StartMetrics(metricsPath.empty() ? app.Watch().strMetrics : metricsPath,
                       [&output](const std::string& text) { output.Message(Severity::kWarning, text); });

  bool stopped = false;
  auto stop = [&] {
    if (stopped) return;
    stopped = true;
    const bool closed = app.GoOffline();
    app.WriteProfile();
    qapp.exit(closed ? 0 : kExitCloseFailed);
  };
  // After every attempt to go online: settings that cannot be used end the program; a stop
  // that came during the Retry wait is carried out now.
  auto afterOnline = [&] {
    if (stopped) return;
    if (ui.SawBadSettings() && app.IsOnline() == 0) {
      stopped = true;
      app.WriteProfile();
      qapp.exit(kExitBadSettings);
    } else if (ui.StopRequested()) {
      stop();
    }
  };

  QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char bytes[16];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (notifier) notifier->Stopping();
    if (ui.IsWaiting()) {
      ui.RequestStop();  // the Retry wait returns; afterOnline() stops
    } else {
      ui.RequestStop();
      stop();
    }
  });

  QtIdleDriver idle(
      [&] {
        const bool recovering = app.IsRecovering() != 0;
        const bool did = app.OnIdle();
        if (recovering) afterOnline();
        return did;
      },
      [&] { return app.HasIdleWork(); }, [] { return true; });

  if (app.IsRecovering() == 0) {
    QTimer::singleShot(0, &qapp, [&] {
      app.OnOnline();
      afterOnline();
    });
  }


  const int code = app.ExitInstance(qapp.exec());
  output.Finish(kFinishMs);
  g_pOutput = nullptr;
  return code;
}

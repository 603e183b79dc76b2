// quorvix-capture: the application without a window, for a PC or a small board beside the
// counter. It starts up as the desktop program does, goes online by itself (or lets the idle
// step resume an interrupted protocol), files every protocol, echoes each displayed line to
// standard output and goes offline cleanly on SIGTERM or SIGINT.
#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "app/IniStore.h"
#include "audit/AuditFormat.h"
#include "capture/CaptureOutput.h"
#include "capture/HeadlessUserInterface.h"
#include "capture/JournalEvents.h"
#include "capture/RawCommands.h"
#include "capture/SystemdNotifier.h"
#include "document/CQuorvixDoc.h"
#include "driver/QtAppRuntime.h"
#include "driver/QtIdleDriver.h"
#include "driver/QtStopSignals.h"
#include "eventlog/LogViewerModel.h"
#include "output/MultiCalcRecords.h"
#include "platform/Paths.h"
#include "seal/DataDirSeals.h"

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
    "       quorvix-capture --verify DIR\n"
    "       quorvix-capture --print-raw FILE [--from TIME] [--to TIME] [--hex]\n"
    "       quorvix-capture --replay FILE... --data DIR [--profile P] [--into-live]\n"
    "       quorvix-capture --check-profile\n"
    "       quorvix-capture --help | --version\n"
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
    "  --verify DIR       check every protocol file in the protocol folders of the data\n"
    "                     directory DIR against its seal (FILE.sha256, [Output] Checksums),\n"
    "                     list the files that differ, have no seal or cannot be checked,\n"
    "                     and exit; the file the profile names as being filed is not\n"
    "                     sealed until its protocol ends and counts as good without one\n"
    "  --print-raw FILE [--from TIME] [--to TIME] [--hex]\n"
    "                     print a raw archive (RAW/YYYYMMDD.QRW): each received line with\n"
    "                     its arrival time, errors where they came, control bytes as \\r \\n\n"
    "                     \\xNN (--hex: every byte in hexadecimal); TIME is ISO 8601\n"
    "                     (2026-12-25T14:02, local unless it ends in Z or an offset)\n"
    "  --replay FILE... --data DIR [--profile P] [--into-live]\n"
    "                     file the bytes of raw archives, oldest first, again into DIR at\n"
    "                     their recorded times, with the output formats, headers and\n"
    "                     terminators of the profile (or P); DIR may be the profile's data\n"
    "                     directory only with --into-live\n"
    "  --check-profile    check that the profile can be read as the start reads it (a\n"
    "                     missing one gives the defaults) and exit: 0 it can, 2 it cannot\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Other arguments are handed to the program as its command line (the administrator switch).\n"
    "Exit status: 0 stopped cleanly, 1 the port did not close properly, 2 the COM settings\n"
    "cannot be used or the profile cannot be read, 3 lines or log entries waiting for the\n"
    "disk could not be saved at the stop either, 64 wrong usage; --print-log and\n"
    "--print-records: 1 the file cannot be read, and --print-records 3 the file ends in a\n"
    "record that is not whole; --verify-audit: 0 the chain is whole, 1 it is broken or a\n"
    "file cannot be read; --verify: 0 every file is sealed and unchanged, 1 a file differs\n"
    "from its seal or has none (or a file, seal or folder cannot be checked, or a sealed file\n"
    "is gone); --print-raw and --replay: 1 a file cannot be read or used, 3 a file ends in a\n"
    "torn record.\n";

// Time the last echo and messages get at the end before they are given up.
constexpr int kFinishMs = 500;
// How often output that a reader could not take is tried again.
constexpr int kFlushRetryMs = 50;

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

// ---- --verify DIR: the seals of the filed protocols ----

// A path with its folder made absolute and free of links ("" when the folder is not there), so
// that the profile's name of a file and the name the check builds can be compared.
std::string CanonicalFolderOf(const std::string& path, std::string leaf) {
  const std::string folder = DirectoryOf(path);
  char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  std::free(real);
  if (out.back() != '/') out += '/';
  return out + leaf;
}

// The file a run is filing now, as the profile's power-fail keys name it while a protocol is
// being filed (or was, when the power failed: it is continued at the next start).
std::string FileBeingFiled(IFileSystem& files) {
  IniStore ini(files, DefaultProfilePath());
  if (ini.GetInt("PowRec", "Recover", 0) != 1) return {};
  const std::string last = ini.GetString("PowRec", "LastFile", "");
  if (last.empty()) return {};
  return CanonicalFolderOf(last, std::string(FileNameOf(last)));
}

int VerifySeals(const std::string& dirArg) {
  PosixFileSystem files;
  CaptureOutput errors = ErrorsOnly();
  const std::string dir = CanonicalFolderOf(dirArg + "/", "");
  if (dir.empty()) {
    errors.Message(Severity::kError, dirArg + ": " + std::strerror(errno));
    errors.Finish(kFinishMs);
    return 1;
  }
  // The protocol folders are then never entered through a link.
  files.SetDataDirectory(dir);
  const seal::DataDirCheck check = seal::CheckDataDirectory(files, dir, FileBeingFiled(files));
  if (!check.bReadable) {
    errors.Message(Severity::kError, dirArg + ": cannot be read: " + std::strerror(files.LastError()));
    errors.Finish(kFinishMs);
    return 1;
  }
  std::size_t beingWritten = 0;
  for (const seal::SealedFile& file : check.files) {
    if (file.state == seal::SealState::kSealed) continue;
    if (file.bBeingWritten && file.state == seal::SealState::kNoSeal) {
      ++beingWritten;
      std::printf("%s: being filed, not sealed yet\n", file.name.c_str());
      continue;
    }
    std::printf("%s: %s\n", file.name.c_str(), seal::SealStateText(file.state));
  }
  for (const std::string& name : check.orphanSeals) {
    std::printf("%s: the sealed file is gone\n", name.c_str());
  }
  for (const std::string& name : check.unreadableFolders) {
    std::printf("%s/: the folder cannot be read\n", name.c_str());
  }
  const std::size_t differ = check.files.size() - check.Count(seal::SealState::kSealed) -
                             check.Count(seal::SealState::kNoSeal);
  std::printf("%zu %s: %zu sealed, %zu differ or cannot be checked, %zu without a seal%s\n",
              check.files.size(), check.files.size() == 1 ? "file" : "files",
              check.Count(seal::SealState::kSealed), differ,
              check.Count(seal::SealState::kNoSeal) - beingWritten,
              beingWritten != 0 ? ", 1 being filed" : "");
  std::fflush(stdout);
  errors.Finish(kFinishMs);
  if (check.AnyMismatch()) return 1;
  return check.AllSealed() ? 0 : 1;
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
    } else if (arg == "--print-raw" || arg == "--replay") {
      // The raw archive's commands take the rest of the command line.
      const std::vector<std::string> rest(argv + i + 1, argv + argc);
      CaptureOutput errors = ErrorsOnly();
      const int code = arg == "--print-raw" ? PrintRawCommand(rest, errors) : ReplayCommand(rest, errors);
      if (code == kExitUsage) std::fputs(kUsage, stderr);
      return code;
    } else if (arg == "--check-profile") {
      return CheckProfile();
    } else if (arg == "--verify-audit") {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
      }
      return VerifyAudit(std::vector<std::string>(argv + i + 1, argv + argc));
    } else if (arg == "--verify") {
      if (i + 2 != argc || argv[i + 1][0] == '\0') {
        std::fputs(kUsage, stderr);
        return kExitUsage;
      }
      return VerifySeals(argv[i + 1]);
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

  // The stop signals come through the event loop; one that comes during the start waits there.
  QtStopSignals stopSignals;
  std::function<void()> onStop;  // set once the application is there
  if (!stopSignals.Install({SIGTERM, SIGINT}, [&onStop] {
        if (onStop) onStop();
      })) {
    output.Message(Severity::kError, std::string("cannot make the signal pipe: ") + std::strerror(errno));
    output.Finish(kFinishMs);
    return 1;
  }

  HeadlessUserInterface ui(output);
  QtAppRuntime runtime(ui, DefaultProfilePath(), HomeDirectory());
  // Said like every other warning, never held up by a full standard error.
  runtime.SetFileNotice(
      [&output](const std::string& text) { output.Message(Severity::kWarning, text); });
  CQuorvixApp& app = runtime.App();
  EchoObserver echo(app.GetDocument(), app.OutputQueue(), output);
  app.GetDocument().AddObserver(&echo);
  // Under systemd: how the service is (sd_notify) and the events as journal entries.
  const auto notifier = SystemdNotifier::FromEnvironment(app, ui);
  const auto journal = JournalEvents::ForJournal(app, output);
  // The total of a loss when it is over (the fault says the running count meanwhile).
  EventListener lossEnded(app.Events(), [&ui](const ProgramEvent& event) {
    if (event.kind == EventKind::kOutputLossEnded) ui.TellLossEnded(std::string(event.path), event.lines);
  });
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

  onStop = [&] {
    if (notifier) notifier->Stopping();
    if (ui.IsWaiting()) {
      ui.RequestStop();  // the Retry wait returns; afterOnline() stops
    } else {
      ui.RequestStop();
      stop();
    }
  };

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
  runtime.EndIfTheDiskHangs(code);
  return code;
}

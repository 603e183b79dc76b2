#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/IniStore.h"
#include "app/UiObserver.h"
#include "common/AppTypes.h"
#include "document/ProtocolHost.h"
#include "eventlog/EventLog.h"
#include "events/ProgramEvents.h"
#include "output/COutputQueue.h"
#include "output/TakenFileNames.h"
#include "reception/ReceptionHost.h"

class CQuorvixDoc;
class IClock;
class ICommTarget;
class IFileSystem;
class ISerialDevice;
class IUserInterface;

// The services the application is given by its front end (the desktop program, the headless
// program, or a test).
struct AppPlatform {
  IFileSystem* files = nullptr;
  IClock* clock = nullptr;
  IUserInterface* ui = nullptr;
  ISerialDevice* serial = nullptr;
  std::string profilePath;  // full path of QUORVIX.INI
  std::string homeDir;      // the user's home folder with a final '/'
};

// The application object: settings, connection state, administrator switch, start-up, idle
// and exit steps, command rules. Qt-free; the front end drives it from its event loop.
//
// What happens is published on Events(); the event log (Log()) and the title, panes and fault
// of the user interface (UiObserver) listen from the start, and a front end subscribes what
// else it needs. The document and the receiver see the application only through their host
// interfaces. The settings are read through Settings() and changed through ChangeSettings(),
// which tells every change.
class CQuorvixApp : private AppSettings,
                    public IProtocolHost,
                    public IReceptionHost,
                    private IOutputListener {
 public:
  explicit CQuorvixApp(AppPlatform platform);
  ~CQuorvixApp();
  CQuorvixApp(const CQuorvixApp&) = delete;
  CQuorvixApp& operator=(const CQuorvixApp&) = delete;

  // ---- Start-up, idle and exit steps; accessors (CQuorvixApp.cpp) ----

  // Start-up after the front end has set the dialog colours: flags, ReadProfile, the
  // administrator switch (`commandLine` is everything after the program name, arguments joined
  // by single blanks), the empty event log where none exists, the first document and the
  // kStarted (the title "Quorvix Monitor - Offline"). 0 only when the profile is there but
  // cannot be read (ReadProfile has told it): the front end ends the program, nothing started.
  BOOL InitInstance(const std::string& commandLine);
  // The idle step. The front end calls it when its event loop has nothing left to do and no
  // modal dialog is open. Step 2 (a pending new document): NewDocument, flag cleared, title
  // "Quorvix Monitor - Online", then, when online and a comm target is set,
  // m_pCommTarget->OnNewDocumentReady(), and the power-fail keys reset unless the first line
  // of a next protocol handled there has named its file (see ResetDuePowerFailKeys); then the
  // log entries held since the protocol ended are written. Step 3 (a pending recovery):
  // kPowerFailRecovery (logged), OnOnline, m_bRecover = 0. Returns true when it did something.
  bool OnIdle();
  // The new document after an end of protocol (kNewDocument with afterProtocol: the title
  // "Quorvix Monitor - Online"), the flag cleared, ResetPowerFailKeys (or, with bResetKeys
  // false, the reset left due). The receiver also uses it when the port closes before the idle
  // step could run, so no line is filed in the ended protocol.
  void MakePendingNewDocument(bool bResetKeys = true) override;
  // True when the idle step has something to do (a pending new document or recovery), so the
  // front end knows when to schedule it without polling.
  [[nodiscard]] bool HasIdleWork() const { return m_bNewDocPending != 0 || m_bRecover != 0; }
  // The exit step: closes the port when still online; returns the exit code, 1 higher when
  // that close failed.
  int ExitInstance(int frameworkExitCode);

  [[nodiscard]] BOOL IsOnline() const override { return m_bOnline; }
  [[nodiscard]] const std::string& GetDataDir() const { return m_strDataDir; }
  [[nodiscard]] BOOL IsFirstNewDoc() const { return m_bFirstNewDoc; }
  // nProtocol 1..15 only.
  [[nodiscard]] int GetOutFormat(int nProtocol) const override;
  void RequestNewDocument() override { m_bNewDocPending = 1; }
  [[nodiscard]] BOOL IsNewDocPending() const override { return m_bNewDocPending; }
  // nFormat 0..3.
  [[nodiscard]] const std::string& GetHeader(int nFormat) const override;
  [[nodiscard]] int GetTerminator(int nFormat) const override;
  [[nodiscard]] BOOL IsRecovering() const override { return m_bRecover; }
  [[nodiscard]] BOOL IsAdmin() const { return m_bAdmin; }

  // The framework's new-document command: the document empties itself (OnNewDocument), the
  // events hear kNewDocument and its views get their initial update.
  void NewDocument() { NewDocument(NewDocumentFor::kCommand); }
  [[nodiscard]] CQuorvixDoc& GetDocument() override { return *m_pDoc; }

  [[nodiscard]] IFileSystem& Files() const { return *m_platform.files; }
  [[nodiscard]] IClock& Clock() const { return *m_platform.clock; }
  [[nodiscard]] IUserInterface& Ui() const override { return *m_platform.ui; }
  [[nodiscard]] ISerialDevice& Serial() const override { return *m_platform.serial; }
  [[nodiscard]] IniStore& Profile() { return m_profile; }
  // The fixed fallback and placeholder file (RECOVER.TXT in the home folder).
  [[nodiscard]] std::string RecoverFilePath() const;
  // The fallback file as the log and the messages name it: "~/RECOVER.TXT".
  [[nodiscard]] std::string FallbackName() const;
  // The event log's file: the data directory + "QUORVIX.LOG".
  [[nodiscard]] std::string LogFilePath() const { return m_log.LogFilePath(); }

  // What happens in the program, for every listener.
  [[nodiscard]] ProgramEvents& Events() { return m_events; }
  [[nodiscard]] EventLog& Log() { return m_log; }

  // ---- Settings (CQuorvixAppProfile.cpp) ----
  [[nodiscard]] const AppSettings& Settings() const { return *this; }
  // [Watch], as ReadProfile() found it.
  [[nodiscard]] const WatchSettings& Watch() const { return m_watch; }
  // [Output] Checksums (default 0): each filed protocol gets a seal beside it (seal/). Read at
  // the start and never written, so a profile without it stays as it is.
  [[nodiscard]] bool Checksums() const { return m_bChecksums != 0; }
  // [Raw], read at the start.
  [[nodiscard]] const RawSettings& Raw() const { return m_raw; }
  // The one way the settings change: each setting whose profile text differs is told
  // (kSettingChanged, with its section, key, old and new text) after all of them are in
  // place, and what follows from them (the mode text, the log options, the data directory of
  // the file system and the log) is set. The profile is written by WriteProfile().
  void ChangeSettings(const AppSettings& next);
  // A profile string that is no field of the settings ([Devices] COM1, say): told when it
  // changes, then written at once. The result of the write.
  bool ChangeProfileString(const std::string& section, const std::string& key,
                           const std::string& value, const std::string& defaultValue);
  // A change of settings in one statement, `app.EditSettings()->m_strDataDir = dir;`: the
  // settings are copied, and the copy goes to ChangeSettings() at the end of the statement.
  class SettingsEdit {
   public:
    explicit SettingsEdit(CQuorvixApp& app) : m_app(app), m_next(app.Settings()) {}
    ~SettingsEdit() { m_app.ChangeSettings(m_next); }
    SettingsEdit(const SettingsEdit&) = delete;
    SettingsEdit& operator=(const SettingsEdit&) = delete;
    AppSettings* operator->() { return &m_next; }

   private:
    CQuorvixApp& m_app;
    AppSettings m_next;
  };
  [[nodiscard]] SettingsEdit EditSettings() { return SettingsEdit(*this); }

  // The window titles of the two connection states.
  static constexpr const char* kTitleOnline = UiObserver::kTitleOnline;
  static constexpr const char* kTitleOffline = UiObserver::kTitleOffline;

  // ---- Settings profile (CQuorvixAppProfile.cpp) ----
  // False (told in a message box) when the profile is there but cannot be read.
  bool ReadProfile();
  void WriteProfile();
  // The settings as the profile holds them, in the order WriteProfile writes them.
  [[nodiscard]] std::vector<IniEntry> ProfileEntries() const;
  // The power-fail keys. Marking names the output file being written: "PowRec"/"LastFile" and
  // "Recover" = 1 in one atomic replacement of the profile. Resetting clears both, the same way.
  void MarkPowerFailFile(const std::string& path) override;
  void ResetPowerFailKeys();
  // The idle step's new document leaves the ended protocol's keys to the receiver, which hands
  // on at once what it holds already: a next protocol that starts there names its file in one
  // write (MarkPowerFailFile) instead of a reset that this write would replace a moment
  // later. Any other first line, and the end of the step, reset them here. Nothing of the next
  // protocol is filed before either write, and nothing else is written in between but the new
  // file's folder entry and header.
  void ResetDuePowerFailKeys() override;
  // The file a resumed protocol continues: "PowRec"/"LastFile", RecoverFilePath() when absent.
  [[nodiscard]] std::string PowerFailFile() const override;

  // ---- The event log's hold ----
  // A drain holds the log while it files lines and writes what it logged behind them when it
  // returns; only the entries of a protocol that ended wait on, for the profile write that
  // stops naming its file (ReleaseLog). Protocols that come back to back faster than they are
  // filed thus share the log's writes, at most EventLog::kMaxHeldLogEntries entries at a time;
  // a pause in the input ends the hold.
  void HoldLog(bool bHold) override { m_log.HoldLog(bHold); }
  // Ends a hold, unless a protocol has ended whose file the profile still names (its new
  // document pending, or the reset of its keys due): its entries wait behind that write.
  void ReleaseLog() override { HoldLog(m_bNewDocPending != 0 || m_bKeysResetDue != 0); }

  // ---- Connection control (CQuorvixAppConnection.cpp) ----
  void BuildComMode();
  BOOL OpenPort();
  BOOL ClosePort();
  void OnOnline();
  void OnOffline();
  // The shutdown question's logic while the session ends (after the framework's own query
  // allowed it): TRUE lets the shutdown go on.
  BOOL OnQueryEndSession();
  void SetCommTarget(ICommTarget* pTarget) { m_pCommTarget = pTarget; }
  [[nodiscard]] ICommTarget* GetCommTarget() const { return m_pCommTarget; }
  // OnOffline: whether its ClosePort closed the port (also true when it was offline already).
  bool GoOffline();
  // The device path for m_szComPort: profile [Devices] COM1/COM2/..., default /dev/ttyS0 for
  // COM1, /dev/ttyS1 for COM2.
  [[nodiscard]] std::string DevicePath();
  // The device and its mode: "/dev/ttyUSB0 9600 7E1".
  [[nodiscard]] std::string DeviceText();
  // What the program is connected to, for the status bar: the device, its mode and the state,
  // "/dev/ttyUSB0 9600 7E1: online" (offline; lost, retrying).
  [[nodiscard]] std::string ConnectionText();
  // The device went away while online: it is closed without the steps of ClosePort (the
  // power-fail keys stay, so a crash meanwhile still recovers) and kDeviceLost told; the
  // program stays online in intent and the front end calls TryReopenDevice() every second.
  // The Offline command still ends it all.
  void OnDeviceLost();
  // One attempt to reopen a lost device: TRUE when it is open again ("Online" logged, the
  // same document carries on).
  BOOL TryReopenDevice();
  [[nodiscard]] BOOL IsDeviceLost() const { return m_bDeviceLost; }

  // ---- Faults and the backlog (CQuorvixAppFaults.cpp) ----
  // The writers' append path: batching and the output backlog, shared by every protocol.
  [[nodiscard]] COutputQueue& OutputQueue() override { return m_output; }
  [[nodiscard]] TakenFileNames& TakenNames() { return m_takenNames; }
  [[nodiscard]] OutputContext WriterContext() override;
  // Lines or log entries wait for the disk.
  [[nodiscard]] bool HasBacklog() const;
  // One more attempt to write what waits; the front end calls it every second while
  // HasBacklog() (kBacklogChanged says when that begins and ends).
  void RetryBacklog();
  // Offline or a stop with lines still waiting: one more attempt, then they go to files beside
  // the profile ("QUORVIX-<date>-<time>-<pp>-<file>"), and a message says where, or how many
  // lines were lost when even that failed.
  void SaveBacklog();
  // A disk call for `path` has not answered for 10 s (the front end's writer thread): told as
  // a fault and in the log ("Output stalled: ... has not answered for 10 s; 12 lines waiting").
  // Errors of calls that were not answered (ETIMEDOUT) are not shown meanwhile.
  void NoteOutputStalled(const std::string& path);
  // It answered, `seconds` after it was made: told once, and what waits is tried again.
  void NoteOutputAnswered(const std::string& path, long seconds);
  // At Offline or a stop: `waitForDisk` waits (at most 10 s) for a disk that does not answer,
  // before what waits is tried once more; `bypassDisk`, when it still does not, lets what
  // waits be saved beside the profile on a writer of its own.
  void SetDiskWait(std::function<void()> waitForDisk, std::function<void()> bypassDisk) {
    m_fnWaitForDisk = std::move(waitForDisk);
    m_fnBypassDisk = std::move(bypassDisk);
  }
  // The protocol went to the fallback file; `reason` says why ("cannot make /data/05/: ...").
  // An empty reason ends that fault.
  void SetFallbackFault(const std::string& reason) override;
  // A protocol whose first line carries no valid number is filed into the fallback file:
  // "Protocol number '16' is not 1 to 15: filing into ~/RECOVER.TXT". "" ends that fault.
  void SetBadNumberFault(const std::string& number) override;
  // The name the log gives the file at `path` (EventNameOf; the fallback "~/RECOVER.TXT").
  [[nodiscard]] std::string FileEventName(const std::string& path) const;
  // The result of a profile write: a failure is a fault until a write succeeds again.
  void NoteProfileWrite(bool bWritten);
  // Every fault that lasts, as the user interface shows it ("" when none).
  [[nodiscard]] std::string FaultText() const;

  // ---- A stop told whole (CQuorvixAppFaults.cpp) ----
  // The exit status of a stop at which lines or log entries that waited for the disk could not
  // be saved either (ExitInstance returns it; the power-fail keys then stay set).
  static constexpr int kExitNotSaved = 3;
  // Beside the profile, while lines wait for the disk: how many ("1234\n"), written as the
  // count changes at most once a second (replaced without a sync) and removed when nothing
  // waits, so that the start after a kill says how many may be lost.
  [[nodiscard]] std::string WaitingCountPath() const;
  static constexpr const char* kWaitingCountName = "QUORVIX.WAITING";

  // ---- Commands and their rules (CQuorvixAppCommands.cpp) ----
  struct CommandUi {
    bool enabled = true;
    bool checked = false;
  };
  // The update rule of a command id (CommandIds.h).
  [[nodiscard]] CommandUi GetCommandUi(int nId) const;
  // What keeps a command disabled and would enable it: going offline, or a start with the
  // administrator switch (when both are missing, the switch: offline alone would not do).
  // kNone while it is enabled, or when nothing the user can do enables it.
  enum class DisabledReason { kNone, kOnline, kNotAdministrator };
  [[nodiscard]] static DisabledReason WhyDisabledWhen(int nId, bool bOnline, bool bAdmin);
  [[nodiscard]] DisabledReason WhyDisabled(int nId) const {
    return WhyDisabledWhen(nId, m_bOnline != 0, m_bAdmin != 0);
  }
  // The administrator switch is the built-in "/ADMIN" (one configured otherwise is not told
  // to those who may not use it).
  [[nodiscard]] bool HasBuiltInAdminSwitch() const { return m_bBuiltInAdminSwitch; }
  // The front end offers the COM settings command (the desktop's System menu): the advice on a
  // port that does not open then names it, or the administrator while it is not open to the
  // user.
  void SetComSettingsOffered(bool bOffered) { m_bComSettingsOffered = bOffered; }
  // The text of "Where are my files?".
  [[nodiscard]] std::string WhereFilesText() const;

  // ---- State (names as the rest of the program uses them) ----
  using AppSettings::kFormats;
  using AppSettings::kMaxHeader;
  using AppSettings::kProtocols;
  BOOL m_bOnline = 0;
  std::int16_t m_idComDev = -1;
  std::string m_szComMode;  // "COM1:9600,e,7,1"
  std::string m_szComPort;  // "COM1"
  BOOL m_bFirstNewDoc = 1;
  BOOL m_bNewDocPending = 0;
  BOOL m_bKeysResetDue = 0;  // the keys still name the ended protocol (ResetDuePowerFailKeys)
  BOOL m_bAdmin = 0;
  BOOL m_bDeviceLost = 0;  // online, but the device went away and is being reopened
  bool m_bBuiltInAdminSwitch = true;
  bool m_bComSettingsOffered = false;

 private:
  // IOutputListener: the backlog's events become the program's events and the fault shown.
  void OnOutputWaiting(const std::string& path, int error) override;
  void OnOutputResumed(const std::string& path, std::uint64_t dropped) override;
  void OnOutputLost(const std::string& path, int count, int error) override;
  void OnOutputChanged() override;
  void OnLossEnded(const std::string& path, std::uint64_t lines, int error) override;
  // The document learns the file made; a name that moved is told (kOutputMoved), and the
  // fallback's fault when it went there.
  void OnWaitingFileMade(const std::string& chosen, const std::string& made,
                         const std::string& fault) override;
  // Tells FaultText() (kFaultsChanged, saying whether a fault began or ended) and whether
  // anything waits for the disk (kBacklogChanged).
  void UpdateFaults();
  // What the counter watch told (kCounterSilent, kCounterIdle) is a fault until the counter
  // is heard again (kCounterResumed; kProtocolStarted for idle), or the protocol or the
  // connection it was about ends (kNewDocument, kOffline).
  void NoteCounterWatch(const ProgramEvent& event);
  enum class NewDocumentFor { kCommand, kGoingOnline, kNextProtocol };
  void NewDocument(NewDocumentFor reason);
  // What follows from the settings: the mode text, the log's options and the data directory.
  void ApplySettings();
  void TellSettingChanged(const std::string& section, const std::string& key,
                          const std::string& oldValue, const std::string& newValue);

  AppPlatform m_platform;
  ProgramEvents m_events;
  IniStore m_profile;
  COutputQueue m_output;
  TakenFileNames m_takenNames;
  EventLog m_log;
  UiObserver m_screen;
  // The log's state and the counter watch change what FaultText() shows.
  EventListener<std::function<void(const ProgramEvent&)>> m_logState;
  WatchSettings m_watch;
  BOOL m_bChecksums = 0;  // [Output] Checksums
  RawSettings m_raw;
  std::string m_strSilentFault;  // "Counter silent since 14:02 in protocol 05", or ""
  std::string m_strIdleFault;    // "Counter idle since 14:02: no protocol for 2 hours", or ""
  std::string m_strFallbackFault;
  std::string m_strBadNumber;  // the first two characters of a first line without a valid number
  int m_nProfileError = 0;  // errno of the last failed profile write; -1 failed without one
  std::string m_strStallFault;  // "Output stalled: ...", or ""
  std::uint64_t m_nStallWaiting = 0;  // lines waiting while it was told, at the most
  // kOutputStalled or kOutputAnswered for `path`, told with `text`.
  void TellStall(EventKind kind, const std::string& path, const std::string& text,
                 std::uint64_t waiting);
  std::function<void()> m_fnWaitForDisk;
  std::function<void()> m_fnBypassDisk;
  std::vector<std::string> m_faultKeys;  // the faults shown, one key each
  std::string m_strFaultShown;
  bool m_bBacklogTold = false;
  // A stop told whole: what could not be saved, and the count of waiting lines on the disk.
  void NoteWaitingCount();
  void TellWaitingCountLeft();
  void SaveLogBacklog();
  [[nodiscard]] std::string StopStamp() const;
  bool m_bNotSaved = false;
  std::uint64_t m_nCountWritten = 0;
  LocalTime m_countWrittenAt;
  std::unique_ptr<CQuorvixDoc> m_pDoc;
  ICommTarget* m_pCommTarget = nullptr;
};

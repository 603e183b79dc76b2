#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/AppTypes.h"
#include "app/IniStore.h"
#include "eventlog/LogEvent.h"
#include "output/COutputQueue.h"
#include "output/TakenFileNames.h"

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

// The one application object: settings, connection state, administrator switch, start-up,
// idle and exit steps, command rules. Qt-free; the front end drives it from its event loop.
class CQuorvixApp : public AppSettings, private IOutputListener {
 public:
  explicit CQuorvixApp(AppPlatform platform);
  ~CQuorvixApp();
  CQuorvixApp(const CQuorvixApp&) = delete;
  CQuorvixApp& operator=(const CQuorvixApp&) = delete;

  // ---- Start-up, idle and exit steps; accessors (CQuorvixApp.cpp) ----

  // Start-up after the front end has set the dialog colours: flags, ReadProfile, the
  // administrator switch (`commandLine` is everything after the program name, arguments joined
  // by single blanks), the empty event log where none exists, the first document and the
  // title "Quorvix Monitor - Offline". Never fails.
  BOOL InitInstance(const std::string& commandLine);
  // The idle step. The front end calls it when its event loop has nothing left to do and no
  // modal dialog is open. Step 2 (a pending new document): NewDocument, flag cleared, title
  // "Quorvix Monitor - Online", then, when online and a comm target is set,
  // m_pCommTarget->OnNewDocumentReady(), and the power-fail keys reset unless the first line
  // of a next protocol handled there has named its file (see ResetDuePowerFailKeys); then the
  // log entries held since the protocol ended are written. Step 3 (a pending recovery):
  // logPowerfailRecovery, OnOnline, m_bRecover = 0. Returns true when it did something.
  bool OnIdle();
  // The new document after an end of protocol, the flag cleared, the title "Quorvix Monitor -
  // Online", ResetPowerFailKeys (or, with bResetKeys false, the reset left due). The receiver
  // also uses it when the port closes before the idle step could run, so no line is filed in
  // the ended protocol.
  void MakePendingNewDocument(bool bResetKeys = true);
  // True when the idle step has something to do (a pending new document or recovery), so the
  // front end knows when to schedule it without polling.
  [[nodiscard]] bool HasIdleWork() const { return m_bNewDocPending != 0 || m_bRecover != 0; }
  // The exit step: closes the port when still online; returns the exit code, 1 higher when
  // that close failed.
  int ExitInstance(int frameworkExitCode);

  [[nodiscard]] BOOL IsOnline() const { return m_bOnline; }
  [[nodiscard]] const std::string& GetDataDir() const { return m_strDataDir; }
  [[nodiscard]] BOOL IsFirstNewDoc() const { return m_bFirstNewDoc; }
  void ClearFirstNewDoc() { m_bFirstNewDoc = 0; }
  // nProtocol 1..15 only.
  [[nodiscard]] int GetOutFormat(int nProtocol) const;
  void RequestNewDocument() { m_bNewDocPending = 1; }
  [[nodiscard]] BOOL IsNewDocPending() const { return m_bNewDocPending; }
  // nFormat 0..3.
  [[nodiscard]] const std::string& GetHeader(int nFormat) const;
  [[nodiscard]] int GetTerminator(int nFormat) const;
  [[nodiscard]] BOOL IsRecovering() const { return m_bRecover; }
  [[nodiscard]] BOOL IsAdmin() const { return m_bAdmin; }

  // The framework's new-document command: the document empties itself (OnNewDocument) and
  // its views get their initial update.
  void NewDocument();
  [[nodiscard]] CQuorvixDoc& GetDocument() { return *m_pDoc; }

  [[nodiscard]] IFileSystem& Files() const { return *m_platform.files; }
  [[nodiscard]] IClock& Clock() const { return *m_platform.clock; }
  [[nodiscard]] IUserInterface& Ui() const { return *m_platform.ui; }
  [[nodiscard]] ISerialDevice& Serial() const { return *m_platform.serial; }
  [[nodiscard]] IniStore& Profile() { return m_profile; }
  // The fixed fallback and placeholder file (RECOVER.TXT in the home folder).
  [[nodiscard]] std::string RecoverFilePath() const;
  // m_strDataDir + "QUORVIX.LOG", formed anew at each call.
  [[nodiscard]] std::string LogFilePath() const;

  // The window titles of the two connection states.
  static constexpr const char* kTitleOnline = "Quorvix Monitor - Online";
  static constexpr const char* kTitleOffline = "Quorvix Monitor - Offline";

  // ---- Settings profile (CQuorvixAppProfile.cpp) ----
  void ReadProfile();
  void WriteProfile();
  // The power-fail keys. Marking names the output file being written: "PowRec"/"LastFile" and
  // "Recover" = 1 in one atomic replacement of the profile. Resetting clears both, the same way.
  void MarkPowerFailFile(const std::string& path);
  void ResetPowerFailKeys();
  // The idle step's new document leaves the ended protocol's keys to the receiver, which hands
  // on at once what it holds already: a next protocol that starts there names its file in one
  // write (MarkPowerFailFile) instead of a reset that this write would replace a moment
  // later. Any other first line, and the end of the step, reset them here. Nothing of the next
  // protocol is filed before either write, and nothing else is written in between but the new
  // file's folder entry and header.
  void ResetDuePowerFailKeys();
  // The file a resumed protocol continues: "PowRec"/"LastFile", RecoverFilePath() when absent.
  [[nodiscard]] std::string PowerFailFile() const;

  // ---- Event log (eventlog/EventLog.cpp) ----
  // Appends one entry; never reports. pszName is used for kinds 3..9 only and may be null.
  // An entry that cannot be written waits (see HasBacklog) and keeps its time stamp.
  void WriteLogEntry(LogEvent kind, const char* pszName);
  // Makes the empty event log (a zero count) where the data folder holds none; an existing
  // file is never touched.
  void CreateLogIfMissing();
  static constexpr std::size_t kMaxWaitingLogEntries = 4096;
  [[nodiscard]] std::size_t WaitingLogEntries() const { return m_logBacklog.size(); }
  // While the log is held, entries wait in memory and go to the log together when the hold
  // ends (or kMaxHeldLogEntries wait): one write, one sync, the count and one sync for all of
  // them instead of for each. A drain holds the log while it files lines and writes what it
  // logged behind them when it returns; only the entries of a protocol that ended wait on,
  // for the profile write that stops naming its file (ReleaseLog). Protocols that come back
  // to back faster than they are filed thus share the log's writes, at most
  // kMaxHeldLogEntries entries at a time; a pause in the input ends the hold.
  void HoldLog(bool bHold);
  // Ends a hold, unless a protocol has ended whose file the profile still names (its new
  // document pending, or the reset of its keys due): its entries wait behind that write.
  void ReleaseLog() { HoldLog(m_bNewDocPending != 0 || m_bKeysResetDue != 0); }
  static constexpr std::size_t kMaxHeldLogEntries = 16;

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
  // OnOffline with the result of its ClosePort (TRUE also when it was offline already).
  BOOL GoOffline();
  // The device path for m_szComPort: profile [Devices] COM1/COM2/..., default /dev/ttyS0 for
  // COM1, /dev/ttyS1 for COM2.
  [[nodiscard]] std::string DevicePath();
  // What the program is connected to, for the status bar: the device, its mode and the state,
  // "/dev/ttyUSB0 9600 7E1: online" (offline; lost, retrying).
  [[nodiscard]] std::string ConnectionText();
  // The device went away while online: it is closed without the steps of ClosePort (the
  // power-fail keys stay, so a crash meanwhile still recovers), "Offline" is logged, the title
  // says so and the listener is told; the program stays online in intent and the front end
  // calls TryReopenDevice() every second. The Offline command still ends it all.
  void OnDeviceLost();
  // One attempt to reopen a lost device: TRUE when it is open again ("Online" logged, the
  // same document carries on).
  BOOL TryReopenDevice();
  [[nodiscard]] BOOL IsDeviceLost() const { return m_bDeviceLost; }
  void SetDeviceLostListener(std::function<void()> listener) {
    m_fnDeviceLost = std::move(listener);
  }

  // ---- Faults and the backlog (CQuorvixAppFaults.cpp) ----
  // The writers' append path: batching and the output backlog, shared by every protocol.
  [[nodiscard]] COutputQueue& OutputQueue() { return m_output; }
  [[nodiscard]] TakenFileNames& TakenNames() { return m_takenNames; }
  // Lines or log entries wait for the disk.
  [[nodiscard]] bool HasBacklog() const;
  // One more attempt to write what waits; the front end calls it every second while
  // HasBacklog() (the listener says when that begins and ends).
  void RetryBacklog();
  void SetBacklogListener(std::function<void(bool)> listener) {
    m_fnBacklog = std::move(listener);
  }
  // Offline or a stop with lines still waiting: one more attempt, then they go to files beside
  // the profile ("QUORVIX-<date>-<time>-<pp>-<file>"), and a message says where, or how many
  // lines were lost when even that failed.
  void SaveBacklog();
  // The protocol went to the fallback file; `reason` says why ("cannot make /data/05/: ...").
  // An empty reason ends that fault.
  void SetFallbackFault(const std::string& reason);
  // The result of a profile write: a failure is a fault until a write succeeds again.
  void NoteProfileWrite(bool bWritten);
  // Every fault that lasts, as the user interface shows it ("" when none).
  [[nodiscard]] std::string FaultText() const;

  // ---- Commands and their rules (CQuorvixAppCommands.cpp) ----
  struct CommandUi {
    bool enabled = true;
    bool checked = false;
  };
  // The update rule of a command id (CommandIds.h).
  [[nodiscard]] CommandUi GetCommandUi(int nId) const;
  // The text of "Where are my files?".
  [[nodiscard]] std::string WhereFilesText() const;

  // ---- State (names as the rest of the program uses them) ----
  BOOL m_bOnline = 0;
  std::int16_t m_idComDev = -1;
  std::string m_szComMode;  // "COM1:9600,e,7,1"
  std::string m_szComPort;  // "COM1"
  BOOL m_bFirstNewDoc = 1;
  BOOL m_bNewDocPending = 0;
  BOOL m_bKeysResetDue = 0;  // the keys still name the ended protocol (ResetDuePowerFailKeys)
  BOOL m_bAdmin = 0;
  BOOL m_bDeviceLost = 0;  // online, but the device went away and is being reopened

 private:
  // IOutputListener: the backlog's events become log entries and the fault shown.
  void OnOutputWaiting(const std::string& path, int error) override;
  void OnOutputResumed(const std::string& path, std::uint64_t dropped) override;
  void OnOutputLost(const std::string& path, int count, int error) override;
  void OnOutputChanged() override;
  // Shows FaultText(), telling the user interface whether a fault began or ended.
  void UpdateFaults();
  // Writes the log entries that wait, oldest first, until a write fails.
  void FlushLogBacklog();
  // The oldest waiting entries, as many as the log has room for, at their place in the log;
  // 0 and `written` set to how many, or the errno of the failure.
  int AppendLogEntries(std::size_t& written);
  // The log could not be written and entries wait for it (or were lost).
  [[nodiscard]] bool LogFails() const { return m_nLogError != 0 || m_nLogDropped > 0; }

  AppPlatform m_platform;
  IniStore m_profile;
  COutputQueue m_output;
  TakenFileNames m_takenNames;
  std::deque<std::string> m_logBacklog;  // 80-byte entries that wait, oldest first
  std::uint64_t m_nLogDropped = 0;        // entries that did not fit
  int m_nLogError = 0;                    // errno of the log's last failure while they wait
  bool m_bLogHeld = false;                // see HoldLog
  std::string m_strFallbackFault;
  int m_nProfileError = 0;  // errno of the last failed profile write; -1 failed without one
  std::vector<std::string> m_faultKeys;  // the faults shown, one key each
  std::string m_strFaultShown;
  bool m_bBacklogTold = false;
  std::function<void(bool)> m_fnBacklog;
  std::unique_ptr<CQuorvixDoc> m_pDoc;
  ICommTarget* m_pCommTarget = nullptr;
  std::function<void()> m_fnDeviceLost;
  // False once this object is gone: the file system asks for the data directory through it,
  // and may outlive the object (or see the next one take its place first).
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

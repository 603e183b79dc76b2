#include "app/CQuorvixApp.h"

#include <cstddef>

#include "document/CQuorvixDoc.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "reception/CommTarget.h"

namespace {

constexpr const char* kDefaultAdminSwitch = "/ADMIN";

std::string UpperAsciiLetters(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

CQuorvixApp::CQuorvixApp(AppPlatform platform)
    : m_platform(std::move(platform)),
      m_profile(*m_platform.files, m_platform.profilePath),
      m_output(*m_platform.files),
      m_log(*m_platform.files, *m_platform.clock, m_events),
      m_screen(*m_platform.ui),
      m_logState(m_events,
                 [this](const ProgramEvent& event) {
                   if (event.kind == EventKind::kLogStateChanged) {
                     UpdateFaults();
                   } else {
                     NoteCounterWatch(event);
                   }
                 }),
      m_pDoc(std::make_unique<CQuorvixDoc>(*this, m_events)) {
  m_output.SetListener(this);
  m_log.SetOutputQueue(&m_output);
  // The event log hears every event first, so that its entries lie where they always have
  // among the program's writes; then the user interface.
  m_events.Subscribe(&m_log);
  m_events.Subscribe(&m_screen);
  ApplySettings();
}

CQuorvixApp::~CQuorvixApp() = default;

BOOL CQuorvixApp::InitInstance(const std::string& commandLine) {
  m_bOnline = 0;
  m_bNewDocPending = 0;
  m_bFirstNewDoc = 1;
  m_bAdmin = 0;

  // Temporary files that writers killed between writing and renaming have left beside the
  // profile (and beside the log, which the log viewer saves the same way).
  (void)RemoveTemporaryLeftOvers(Files(), m_platform.profilePath, LinkAtPath::kWriteThrough);
  if (!ReadProfile()) return 0;  // the front end ends the program
  (void)RemoveTemporaryLeftOvers(Files(), LogFilePath());
  (void)RemoveTemporaryLeftOvers(Files(), WaitingCountPath());

  // The switch text is a setting that the program never writes. It is compared upper-cased
  // like the command line (a lower-case letter in it could never match otherwise), and an
  // empty one matches nothing: a blank entry must not make every start an administrator's.
  const std::string adminSwitch =
      UpperAsciiLetters(m_profile.GetString("Admin", "Switch", kDefaultAdminSwitch));
  if (!adminSwitch.empty() && UpperAsciiLetters(commandLine) == adminSwitch) m_bAdmin = 1;
  m_bBuiltInAdminSwitch = adminSwitch == kDefaultAdminSwitch;

  m_log.CreateLogIfMissing();
  TellWaitingCountLeft();

  NewDocument();
  m_events.Publish(ProgramEvent{EventKind::kStarted});
  return 1;
}

bool CQuorvixApp::OnIdle() {
  bool did = false;
  if (m_bNewDocPending) {
    MakePendingNewDocument(false);
    if (m_bOnline && m_pCommTarget != nullptr) m_pCommTarget->OnNewDocumentReady();
    ResetDuePowerFailKeys();
    ReleaseLog();  // the ended protocol's entries, behind the profile write
    did = true;
  }
  if (m_bRecover) {
    m_events.Publish(ProgramEvent{EventKind::kPowerFailRecovery});
    OnOnline();
    m_bRecover = 0;
    did = true;
  }
  return did;
}

void CQuorvixApp::MakePendingNewDocument(bool bResetKeys) {
  NewDocument(NewDocumentFor::kNextProtocol);
  m_bNewDocPending = 0;
  // A document that continues a recovered file reads the keys: they are reset before it starts.
  if (bResetKeys || m_bRecover != 0) {
    ResetPowerFailKeys();
  } else {
    m_bKeysResetDue = 1;
  }
}

int CQuorvixApp::ExitInstance(int frameworkExitCode) {
  int code = frameworkExitCode;
  if (m_bOnline && !ClosePort()) ++code;
  HoldLog(false);  // entries of a protocol that ended before the next document was made
  SaveBacklog();
  m_output.EndLosses();  // their totals
  SaveLogBacklog();
  if (m_bNotSaved) code = kExitNotSaved;
  ProgramEvent stopped{EventKind::kStopped};
  stopped.error = code;
  m_events.Publish(stopped);
  return code;
}

// The accessors guard their index: a number outside the table gives a value that no caller
// takes for a valid setting (format -1 creates no writer) instead of reading past the array.
int CQuorvixApp::GetOutFormat(int nProtocol) const {
  if (nProtocol < 1 || nProtocol > kProtocols) return -1;
  return m_nOutFormat[static_cast<std::size_t>(nProtocol - 1)];
}

const std::string& CQuorvixApp::GetHeader(int nFormat) const {
  static const std::string kNone;
  if (nFormat < 0 || nFormat >= kFormats) return kNone;
  return m_szHeader[static_cast<std::size_t>(nFormat)];
}

int CQuorvixApp::GetTerminator(int nFormat) const {
  if (nFormat < 0 || nFormat >= kFormats) return 0;
  return m_nTerminator[static_cast<std::size_t>(nFormat)];
}

void CQuorvixApp::NewDocument(NewDocumentFor reason) {
  m_pDoc->OnNewDocument();
  ProgramEvent made{EventKind::kNewDocument};
  made.first = m_bFirstNewDoc != 0;
  made.goingOnline = reason == NewDocumentFor::kGoingOnline;
  made.afterProtocol = reason == NewDocumentFor::kNextProtocol;
  m_bFirstNewDoc = 0;
  // Told once the views have the new document: the title follows it.
  m_pDoc->SendInitialUpdate();
  m_events.Publish(made);
}

OutputContext CQuorvixApp::WriterContext() {
  return OutputContext{&Files(), &Clock(), m_strDataDir, RecoverFilePath(), &m_output,
                       &m_takenNames, FallbackName()};
}

std::string CQuorvixApp::FallbackName() const {
  std::string fallback = RecoverFilePath();
  const std::string& home = m_platform.homeDir;
  if (!home.empty() && fallback.compare(0, home.size(), home) == 0) {
    fallback = "~/" + fallback.substr(home.size());
  }
  return fallback;
}

std::string CQuorvixApp::RecoverFilePath() const { return m_platform.homeDir + "RECOVER.TXT"; }

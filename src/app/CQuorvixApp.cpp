#include "app/CQuorvixApp.h"

#include <cstddef>

#include "document/CQuorvixDoc.h"
#include "eventlog/LogFormat.h"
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
      m_pDoc(std::make_unique<CQuorvixDoc>(*this)) {
  m_output.SetListener(this);
  // Below the data directory the files are never reached through a symbolic link.
  m_platform.files->SetDataDirectory(
      [this, alive = m_pAlive] { return *alive ? m_strDataDir : std::string(); });
}

CQuorvixApp::~CQuorvixApp() { *m_pAlive = false; }

BOOL CQuorvixApp::InitInstance(const std::string& commandLine) {
  m_bOnline = 0;
  m_bNewDocPending = 0;
  m_bFirstNewDoc = 1;
  m_bAdmin = 0;

  // Temporary files that writers killed between writing and renaming have left beside the
  // profile (and beside the log, which the log viewer saves the same way).
  (void)RemoveTemporaryLeftOvers(Files(), m_platform.profilePath, LinkAtPath::kWriteThrough);
  ReadProfile();
  (void)RemoveTemporaryLeftOvers(Files(), LogFilePath());

  // The switch text is a setting that the program never writes. It is compared upper-cased
  // like the command line (a lower-case letter in it could never match otherwise), and an
  // empty one matches nothing: a blank entry must not make every start an administrator's.
  const std::string adminSwitch =
      UpperAsciiLetters(m_profile.GetString("Admin", "Switch", kDefaultAdminSwitch));
  if (!adminSwitch.empty() && UpperAsciiLetters(commandLine) == adminSwitch) m_bAdmin = 1;

  CreateLogIfMissing();

  NewDocument();
  Ui().SetWindowTitle(kTitleOffline);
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
    WriteLogEntry(logPowerfailRecovery, nullptr);
    OnOnline();
    m_bRecover = 0;
    did = true;
  }
  return did;
}

void CQuorvixApp::MakePendingNewDocument(bool bResetKeys) {
  NewDocument();
  m_bNewDocPending = 0;
  Ui().SetWindowTitle(kTitleOnline);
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

void CQuorvixApp::NewDocument() {
  m_pDoc->OnNewDocument();
  m_pDoc->SendInitialUpdate();
}

std::string CQuorvixApp::RecoverFilePath() const { return m_platform.homeDir + "RECOVER.TXT"; }

std::string CQuorvixApp::LogFilePath() const { return m_strDataDir + logformat::kLogFileName; }

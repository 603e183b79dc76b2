#include "document/CQuorvixDoc.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "app/CQuorvixApp.h"
#include "app/TextRules.h"
#include "eventlog/LogEvent.h"
#include "output/OutputFileNames.h"
#include "platform/UserInterface.h"

namespace {

constexpr const char* kRecoveryMark = "POWERFAIL RECOVERY\t";
constexpr const char* kEndOfProtocol = "EOP";
constexpr const char* kNewFileName = "new file";
constexpr int kFirstProtocol = 1;
constexpr int kLastProtocol = AppSettings::kProtocols;
// Pane 3 looks at the first 12 characters of a line and shows at most 5 characters.
constexpr std::size_t kStatusFieldWindow = 12;
constexpr std::size_t kStatusPaneWidth = 5;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ContainsEndOfProtocol(const std::string& line) {
  return line.find(kEndOfProtocol) != std::string::npos;
}

// A chunk without a line feed at its end is a part of a longer line; the rest follows.
bool EndsLine(const std::string& line) { return !line.empty() && line.back() == '\n'; }

// The third comma-separated field of `text` (fields as strtok gives them); false when there
// are fewer than three.
bool ThirdField(std::string_view text, std::string_view& field) {
  CommaFields fields(text);
  return fields.Next(field) && fields.Next(field) && fields.Next(field);
}

// The protocol number at the start of a line and its two-character name ("05"); false when
// the line starts with no digit. The two characters read the way the counter's numbers have
// always been read: blanks and tabs skipped, one optional sign, the digits up to the first
// other character; a single digit is the number on its own.
bool ProtocolNumberOf(const std::string& line, int& number, std::string& name) {
  const char first = !line.empty() ? line[0] : '\0';
  const bool firstIsDigit = !line.empty() && IsDigit(first);
  const bool secondIsDigit = line.size() >= 2 && IsDigit(line[1]);
  if (secondIsDigit) {
    name = line.substr(0, 2);
    number = static_cast<int>(ReadLeadingInteger(name, kBlanksAndTabs).Clamped(-9, 99));
    return true;
  }
  if (firstIsDigit) {
    name = std::string("0") + first;
    number = first - '0';
    return true;
  }
  return false;
}

// The display copy of a line keeps its first kMaxDisplayLineLength bytes.
void CutToDisplayLength(std::string& line) {
  if (line.size() <= CQuorvixDoc::kMaxDisplayLineLength) return;
  line.resize(CQuorvixDoc::kMaxDisplayLineLength);
  line.shrink_to_fit();
}

}  // namespace

CQuorvixDoc::CQuorvixDoc(CQuorvixApp& app) : m_app(app) {}

CQuorvixDoc::~CQuorvixDoc() = default;

BOOL CQuorvixDoc::OnNewDocument() {
  SyncToDisk();
  m_lines.clear();
  m_nDropped = 0;
  m_pWriter.reset();
  m_bNewProtocol = 1;
  m_bEndAtLineEnd = 0;
  std::string& header = AddLine();
  if (m_app.IsRecovering()) {
    header = kRecoveryMark;
    m_bRecovering = 1;
  } else {
    m_bRecovering = 0;
  }
  m_sizeDoc = DocSize{};
  m_nFormat = 0;
  if (m_app.IsFirstNewDoc()) {
    m_app.ClearFirstNewDoc();
  } else {
    for (int pane = 1; pane <= 3; ++pane) m_app.Ui().SetStatusText(pane, std::string());
  }
  return 1;
}

std::string& CQuorvixDoc::AddLine() {
  while (m_lines.size() >= m_nDisplayLimit) {
    m_lines.pop_front();
    ++m_nDropped;
  }
  return m_lines.emplace_back();
}

void CQuorvixDoc::AppendToLine(std::string& line, std::string_view text) {
  if (line.size() < kMaxDisplayLineLength) {
    line.append(text.substr(0, kMaxDisplayLineLength - line.size()));
  }
}

const std::string& CQuorvixDoc::GetLine(std::int64_t nLine) const {
  static const std::string kNotHeld;
  if (nLine < m_nDropped || nLine >= GetLineCount()) return kNotHeld;
  return m_lines[static_cast<std::size_t>(nLine - m_nDropped)];
}

void CQuorvixDoc::SetDisplayLimit(std::size_t nLines) {
  m_nDisplayLimit = std::clamp<std::size_t>(nLines, 2, kMaxDisplayLines);
}

void CQuorvixDoc::SetDeferredSync(bool bDeferred) { m_app.OutputQueue().SetDeferred(bDeferred); }

void CQuorvixDoc::SyncToDisk() {
  COutputQueue& queue = m_app.OutputQueue();
  const bool untried = queue.HasUntried();
  // Lines lost here are logged by the application, which the queue tells.
  (void)queue.Flush();
  // Views that show only what was handed to the disk (the headless echo) catch up.
  if (untried) UpdateAllViews();
}

void CQuorvixDoc::SetDocSize(int cx, int cy) {
  if (cx > 640) m_sizeDoc.cx = cx;
  if (cy > 480) m_sizeDoc.cy = cy;
}

void CQuorvixDoc::ProcessLine(std::string& line) {
  if (m_bNewProtocol) {
    m_bNewProtocol = 0;
    if (ContainsEndOfProtocol(line)) {
      m_app.ResetDuePowerFailKeys();
      if (EndsLine(line)) {
        m_app.RequestNewDocument();
      } else {
        m_bEndAtLineEnd = 1;
      }
      CutToDisplayLength(line);
      return;
    }
    if (!StartProtocol(line)) {
      m_app.ResetDuePowerFailKeys();
      m_app.WriteLogEntry(logOutputError, kNewFileName);
      CutToDisplayLength(line);
      return;
    }
    // The header line as the new document made it (it may have been dropped already, behind
    // lines of markers reported on their own), with the format's header.
    std::string header = m_nDropped == 0 ? m_lines.front() : std::string(m_bRecovering ? kRecoveryMark : "");
    header += m_app.GetHeader(m_nFormat);
    // The header and the new file's folder entry are on the disk before the profile names the
    // file for a recovery.
    (void)m_pWriter->WriteHeader(header, m_szPath, m_app.GetTerminator(m_nFormat));
    if (m_nDropped == 0) {
      header.resize(std::min(header.size(), kMaxDisplayLineLength));
      m_lines.front() = std::move(header);
    }
    // A file that waits to be made is not named: a recovery could not continue it. Naming the
    // new file, or the reset, ends the naming of the protocol before.
    if (m_bCreatePending) {
      m_app.ResetDuePowerFailKeys();
    } else {
      m_app.MarkPowerFailFile(m_szPath);
    }
    m_app.Ui().SetStatusText(1, FileName());
    m_app.WriteLogEntry(logStartedWriting, EventName().c_str());
  }

  std::string_view field;
  if (ThirdField(std::string_view(line).substr(0, kStatusFieldWindow), field)) {
    m_app.Ui().SetStatusText(3, ("S:" + std::string(field)).substr(0, kStatusPaneWidth));
  }

  if (m_pWriter) {
    const int result = m_pWriter->WriteLine(line, m_szPath);
    if (result != -1) LogFileError(result, nullptr);
  }
  for (IDocumentObserver* observer : m_observers) observer->OnLineReceived(line);

  FinishLine(line);
  UpdateAllViews();
}

BOOL CQuorvixDoc::StartProtocol(std::string& line) {
  std::string name;
  int number = 0;
  if (!ProtocolNumberOf(line, number, name)) return 0;
  m_nProtocol = static_cast<std::int16_t>(number);

  // Only 1..15 have an output format. Outside that range the start fails like a format
  // without a writer; this also keeps the subdirectory name free of path separators.
  if (number < kFirstProtocol || number > kLastProtocol) return 0;

  const std::string paneText = "P:" + name;
  const std::string subdir = name + "/";

  m_nFormat = static_cast<std::int16_t>(m_app.GetOutFormat(m_nProtocol));
  m_pWriter = CreateWriterForFormat(
      m_nFormat, OutputContext{&m_app.Files(), &m_app.Clock(), m_app.GetDataDir(),
                               m_app.RecoverFilePath(), &m_app.OutputQueue(),
                               &m_app.TakenNames()});
  if (!m_pWriter) return 0;

  m_bCreatePending = 0;
  if (m_bRecovering) {
    m_szPath = m_app.PowerFailFile();  // the profile returns at most 259 characters
  } else {
    const BOOL created = m_pWriter->CreateOutputFile(subdir, m_szPath);
    m_app.SetFallbackFault(m_pWriter->FaultText());
    if (created == kCreatePending) {
      m_bCreatePending = 1;
    } else if (created != 1) {
      return 0;
    }
  }
  m_app.OutputQueue().ClearLosses();

  m_app.Ui().SetStatusText(2, paneText);
  return 1;
}

void CQuorvixDoc::FinishLine(std::string& line) {
  const bool endsLine = EndsLine(line);
  const bool endsProtocol = ContainsEndOfProtocol(line);
  if (endsProtocol) {
    if (endsLine) {
      m_app.RequestNewDocument();
    } else {
      m_bEndAtLineEnd = 1;
    }
  } else if (m_bEndAtLineEnd && endsLine) {
    m_app.RequestNewDocument();
  }
  std::replace(line.begin(), line.end(), ',', '\t');
  line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  // Only the line end goes; every received character before it stays visible.
  const std::size_t end = line.find_last_not_of('\r');
  line.erase(end == std::string::npos ? 0 : end + 1);
  CutToDisplayLength(line);
  if (endsProtocol) {
    // The protocol's lines are written (or known lost, and logged) before it is finished.
    SyncToDisk();
    m_app.WriteLogEntry(logFinishedWriting, EventName().c_str());
  }
}

bool CQuorvixDoc::EndsRunningProtocol(const std::string& line) {
  if (m_bNewProtocol) return false;
  int number = 0;
  std::string name;
  if (!ProtocolNumberOf(line, number, name)) return false;
  if (number < kFirstProtocol || number > kLastProtocol || number == m_nProtocol) return false;
  SyncToDisk();
  m_app.RequestNewDocument();
  m_app.WriteLogEntry(logFinishedWriting, EventName().c_str());
  return true;
}

void CQuorvixDoc::LogFileError(int nKind, const char* pszMarker) {
  std::string name = EventName();
  if (nKind == 5) {
    if (pszMarker != nullptr) name += pszMarker;
    m_app.WriteLogEntry(logTransmissionError, name.c_str());
  } else if (nKind == 6) {
    m_app.WriteLogEntry(logOutputError, name.c_str());
  } else {
    m_app.WriteLogEntry(logConvertError, name.c_str());
  }
}

BOOL CQuorvixDoc::CanCloseFrame() {
  if (!m_app.IsOnline()) return 1;
  const MsgAnswer answer = m_app.Ui().MessageBox(
      "Quorvix Monitor is still online. Do you really want to quit?", MsgButtons::kYesNo,
      MsgIcon::kNone);
  return answer == MsgAnswer::kYes ? 1 : 0;
}

void CQuorvixDoc::AddObserver(IDocumentObserver* pObserver) {
  if (pObserver != nullptr &&
      std::find(m_observers.begin(), m_observers.end(), pObserver) == m_observers.end()) {
    m_observers.push_back(pObserver);
  }
}

void CQuorvixDoc::RemoveObserver(IDocumentObserver* pObserver) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), pObserver),
                    m_observers.end());
}

void CQuorvixDoc::UpdateAllViews() {
  for (IDocumentObserver* observer : m_observers) observer->OnUpdate();
}

void CQuorvixDoc::SendInitialUpdate() {
  for (IDocumentObserver* observer : m_observers) observer->OnInitialUpdate();
}

std::string CQuorvixDoc::EventName() const { return EventNameOf(m_szPath); }

std::string CQuorvixDoc::FileName() const {
  const std::size_t slash = m_szPath.rfind('/');
  return slash == std::string::npos ? m_szPath : m_szPath.substr(slash + 1);
}

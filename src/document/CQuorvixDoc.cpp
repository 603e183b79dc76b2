#include "document/CQuorvixDoc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/TextRules.h"
#include "document/ProtocolHost.h"
#include "events/ProgramEvents.h"
#include "output/COutputQueue.h"
#include "output/OutputFormat.h"
#include "output/OutputFileNames.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"

namespace {

constexpr const char* kRecoveryMark = "POWERFAIL RECOVERY\t";
constexpr const char* kEndOfProtocol = "EOP";
constexpr int kFirstProtocol = 1;
constexpr int kLastProtocol = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ContainsEndOfProtocol(const std::string& line) {
  return line.find(kEndOfProtocol) != std::string::npos;
}

// A chunk without a line feed at its end is a part of a longer line; the rest follows.
bool EndsLine(const std::string& line) { return !line.empty() && line.back() == '\n'; }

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

// A line that shows nothing: no character but blanks, control characters and bytes outside
// ASCII (a line feed of its own, a form feed, line noise between two reports).
bool ShowsNothing(const std::string& line) {
  return std::none_of(line.begin(), line.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The first two characters of a line as a message shows them: up to its line end, a
// character that shows nothing as '?'.
std::string NumberAsShown(const std::string& line) {
  std::string shown;
  for (std::size_t i = 0; i < line.size() && i < 2; ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') break;
    shown += c >= ' ' && c < 0x7f ? c : '?';
  }
  return shown;
}

// The display copy of a line keeps its first kMaxDisplayLineLength bytes.
void CutToDisplayLength(std::string& line) {
  if (line.size() <= CQuorvixDoc::kMaxDisplayLineLength) return;
  line.resize(CQuorvixDoc::kMaxDisplayLineLength);
  line.shrink_to_fit();
}

}  // namespace

CQuorvixDoc::CQuorvixDoc(IProtocolHost& host, ProgramEvents& events)
    : m_host(host), m_events(events) {}

CQuorvixDoc::~CQuorvixDoc() = default;

BOOL CQuorvixDoc::OnNewDocument() {
  // The protocol is over: what its last flush loses is told, and nothing more goes after it.
  m_bStarted = false;
  SyncToDisk();
  m_lines.clear();
  m_arrivals.clear();
  m_nDropped = 0;
  m_pWriter.reset();
  m_bNewProtocol = 1;
  m_bEndAtLineEnd = 0;
  m_bEnded = false;
  std::string& header = AddLine();
  if (m_host.IsRecovering()) {
    header = kRecoveryMark;
    m_bRecovering = 1;
  } else {
    m_bRecovering = 0;
  }
  m_sizeDoc = DocSize{};
  m_nFormat = 0;
  return 1;
}

std::string& CQuorvixDoc::AddLine() {
  while (m_lines.size() >= m_nDisplayLimit) {
    m_lines.pop_front();
    if (!m_arrivals.empty()) m_arrivals.pop_front();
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

const LocalTime* CQuorvixDoc::GetArrivalTime(std::int64_t nLine) const {
  if (nLine < m_nDropped) return nullptr;
  const auto n = static_cast<std::uint64_t>(nLine - m_nDropped);
  if (n >= m_arrivals.size() || !m_arrivals[n].has_value()) return nullptr;
  return &*m_arrivals[n];
}

void CQuorvixDoc::SetDisplayLimit(std::size_t nLines) {
  m_nDisplayLimit = std::clamp<std::size_t>(nLines, 2, kMaxDisplayLines);
}

void CQuorvixDoc::SetDeferredSync(bool bDeferred) { m_host.OutputQueue().SetDeferred(bDeferred); }

void CQuorvixDoc::SyncToDisk() {
  COutputQueue& queue = m_host.OutputQueue();
  const bool untried = queue.HasUntried();
  {
    // Lines lost here are told by the host, which the queue tells.
    const OutputCall call(*this);
    (void)queue.Flush();
  }
  // The protocol's file refuses its lines for good: the rest of them go to the fallback.
  if (m_bStarted && !m_bEnded) {
    for (const COutputQueue::Loss& loss : queue.Losses()) {
      if (loss.path == m_szPath) {
        (void)FallBack(loss.error);
        break;
      }
    }
  }
  // Views that show only what was handed to the disk (the headless echo) catch up.
  if (untried) UpdateAllViews();
}

void CQuorvixDoc::SetDocSize(int cx, int cy) {
  if (cx > 640) m_sizeDoc.cx = cx;
  if (cy > 480) m_sizeDoc.cy = cy;
}

void CQuorvixDoc::ProcessLine(std::string& line) {
  if (m_pArrivalClock != nullptr && !m_lines.empty()) {
    m_arrivals.resize(m_lines.size());
    m_arrivals.back() = m_pArrivalClock->Now();
  }
  if (m_bNewProtocol && ShowsNothing(line)) {
    // Not a protocol's first line: shown, and the next line is taken as the first.
    TellLine(line, false);
    for (IDocumentObserver* observer : m_observers) observer->OnLineReceived(line);
    FinishLine(line);
    UpdateAllViews();
    return;
  }
  if (m_bNewProtocol) {
    m_bNewProtocol = 0;
    if (ContainsEndOfProtocol(line)) {
      m_host.ResetDuePowerFailKeys();
      if (EndsLine(line)) {
        m_host.RequestNewDocument();
      } else {
        m_bEndAtLineEnd = 1;
      }
      CutToDisplayLength(line);
      return;
    }
    if (!StartProtocol(line)) {
      m_host.ResetDuePowerFailKeys();
      m_events.Publish(ProgramEvent{EventKind::kProtocolNotStarted});
      CutToDisplayLength(line);
      return;
    }
    // The header line as the new document made it (it may have been dropped already, behind
    // lines of markers reported on their own), with the format's header; a protocol without a
    // valid number has no format and no header of one.
    std::string header = m_nDropped == 0 ? m_lines.front() : std::string(m_bRecovering ? kRecoveryMark : "");
    if (!m_bBadNumber) header += m_host.GetHeader(m_nFormat);
    // The header and the new file's folder entry are on the disk before the profile names the
    // file for a recovery.
    {
      const OutputCall call(*this);
      (void)m_pWriter->WriteHeader(header, m_szPath, m_host.GetTerminator(m_nFormat));
    }
    if (m_nDropped == 0) {
      header.resize(std::min(header.size(), kMaxDisplayLineLength));
      m_lines.front() = std::move(header);
    }
    // A file that waits to be made is not named: a recovery could not continue it. Naming the
    // new file, or the reset, ends the naming of the protocol before.
    if (m_bCreatePending) {
      m_host.ResetDuePowerFailKeys();
    } else {
      m_host.MarkPowerFailFile(m_szPath);
    }
    TellProtocol(EventKind::kProtocolStarted);
    m_bStarted = true;
  }

  TellLine(line, m_pWriter != nullptr);
  for (IDocumentObserver* observer : m_observers) observer->OnLineReceived(line);

  FinishLine(line);
  UpdateAllViews();
}

void CQuorvixDoc::TellLine(const std::string& line, bool bFile) {
  // The event's path is a view of m_szPath: a file made meanwhile is taken in after it.
  const OutputCall call(*this);
  ProgramEvent filed{EventKind::kLineFiled};
  filed.text = line;
  filed.path = m_szPath;
  filed.protocol = m_nProtocol;
  std::string errorName;
  if (bFile) {
    filed.filed = true;
    filed.result = m_pWriter->WriteLine(line, m_szPath);
    if (filed.result != LineResult::kHandled) {
      errorName = EventName();
      filed.name = errorName;
    }
  }
  m_events.Publish(filed);
  // An output error is a line lost for good (an error that passes keeps it waiting): the
  // line, and the rest of the protocol, go to the fallback file.
  if (bFile && filed.result == LineResult::kOutputError && m_bStarted && !m_bCreatePending) {
    const std::vector<COutputQueue::Loss> losses = m_host.OutputQueue().Losses();
    int error = 0;
    for (const COutputQueue::Loss& loss : losses) {
      if (loss.path == m_szPath) error = loss.error;
    }
    if (FallBack(error)) {
      const LineResult again = m_pWriter->WriteLine(line, m_szPath);
      if (again != LineResult::kHandled) {
        LogFileError(again == LineResult::kOutputError ? 6 : 7, nullptr);
      }
    }
  }
}

bool CQuorvixDoc::FallBack(int error) {
  const std::string lost = m_szPath;
  if (!m_pWriter || lost.empty() || lost == m_host.WriterContext().fallbackPath) return false;
  std::string path;
  if (m_pWriter->CreateFallbackOutputFile(path) != CreateResult::kCreated) return false;
  m_szPath = path;
  m_bCreatePending = false;
  m_strMade.clear();
  // Its losses are told; the fault now says where the lines go.
  m_host.OutputQueue().ClearLosses();
  std::string reason = "cannot write " + lost;
  if (error > 0) reason += std::string(": ") + std::strerror(error);
  m_host.SetFallbackFault(reason);
  m_host.MarkPowerFailFile(m_szPath);
  TellProtocol(EventKind::kProtocolStarted);
  return true;
}

BOOL CQuorvixDoc::StartProtocol(std::string& line) {
  std::string name;
  int number = 0;
  m_bBadNumber = false;
  m_bCreatePending = false;
  m_strMade.clear();
  // Only 1..15 have an output format. A first line that shows something but no such number
  // starts a protocol all the same: it is filed, as received, into the fallback file.
  if (!ProtocolNumberOf(line, number, name) || number < kFirstProtocol || number > kLastProtocol) {
    return StartBadNumberProtocol(line, number);
  }
  m_nProtocol = static_cast<std::int16_t>(number);

  m_strProtocolName = name;
  const std::string subdir = name + "/";

  m_nFormat = static_cast<std::int16_t>(m_host.GetOutFormat(m_nProtocol));
  m_pWriter = CreateWriterForFormat(m_nFormat, m_host.WriterContext());
  if (!m_pWriter) return 0;

  if (m_bRecovering) {
    m_szPath = m_host.PowerFailFile();  // the profile returns at most 259 characters
  } else {
    const CreateResult created = m_pWriter->CreateOutputFile(subdir, m_szPath);
    m_host.SetFallbackFault(m_pWriter->FaultText());
    m_host.SetBadNumberFault("");
    if (created == CreateResult::kPending) {
      m_bCreatePending = true;
    } else if (created != CreateResult::kCreated) {
      return 0;
    }
  }
  m_host.OutputQueue().ClearLosses();
  return 1;
}

BOOL CQuorvixDoc::StartBadNumberProtocol(const std::string& line, int number) {
  m_bBadNumber = true;
  m_nProtocol = static_cast<std::int16_t>(number);
  m_strProtocolName = NumberAsShown(line);
  m_nFormat = fmtPlain;
  m_pWriter = CreateWriterForFormat(m_nFormat, m_host.WriterContext());
  if (!m_pWriter || m_pWriter->CreateFallbackOutputFile(m_szPath) != CreateResult::kCreated) {
    return 0;
  }
  m_host.SetFallbackFault("");
  m_host.SetBadNumberFault(m_strProtocolName);
  m_host.OutputQueue().ClearLosses();
  return 1;
}

void CQuorvixDoc::FinishLine(std::string& line) {
  const bool endsLine = EndsLine(line);
  const bool endsProtocol = ContainsEndOfProtocol(line);
  if (endsProtocol) {
    m_bEnded = true;
    if (endsLine) {
      m_host.RequestNewDocument();
    } else {
      m_bEndAtLineEnd = 1;
    }
  } else if (m_bEndAtLineEnd && endsLine) {
    m_host.RequestNewDocument();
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
    // Only a protocol that started has a file of its own to name.
    if (m_bStarted) TellProtocol(EventKind::kProtocolFinished);
  }
}

void CQuorvixDoc::TellProtocol(EventKind kind) {
  const std::string name = EventName();
  ProgramEvent event{kind};
  event.protocol = m_nProtocol;
  event.format = m_nFormat;
  event.path = m_szPath;
  event.name = name;
  event.text = m_strProtocolName;
  m_events.Publish(event);
}

bool CQuorvixDoc::EndsRunningProtocol(const std::string& line) {
  if (m_bNewProtocol) return false;
  int number = 0;
  std::string name;
  if (!ProtocolNumberOf(line, number, name)) return false;
  if (number < kFirstProtocol || number > kLastProtocol || number == m_nProtocol) return false;
  m_bEnded = true;
  SyncToDisk();
  m_host.RequestNewDocument();
  if (m_bStarted) TellProtocol(EventKind::kProtocolFinished);
  return true;
}

void CQuorvixDoc::WaitingFileMade(const std::string& chosen, const std::string& made) {
  if (!m_bCreatePending || chosen != m_szPath) return;
  m_strMade = made;
  TakeMadeFile();
}

void CQuorvixDoc::TakeMadeFile() {
  if (m_nInOutput > 0 || m_strMade.empty()) return;
  m_szPath = std::move(m_strMade);
  m_strMade.clear();
  m_bCreatePending = false;
  if (m_bStarted && !m_bEnded) m_host.MarkPowerFailFile(m_szPath);
}

void CQuorvixDoc::LogFileError(int nKind, const char* pszMarker) {
  const std::string name = EventName();
  ProgramEvent error{EventKind::kTransmissionError};
  error.path = m_szPath;
  error.name = name;
  if (nKind == 5) {
    error.text = pszMarker != nullptr ? pszMarker : "";
  } else {
    error.kind = EventKind::kLineFiled;
    error.filed = true;
    error.result = nKind == 6 ? LineResult::kOutputError : LineResult::kConvertError;
  }
  m_events.Publish(error);
}

BOOL CQuorvixDoc::CanCloseFrame() {
  if (!m_host.IsOnline()) return 1;
  const MsgAnswer answer = m_host.Ui().MessageBox(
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

std::string CQuorvixDoc::EventName() const {
  const OutputContext context = m_host.WriterContext();
  return EventNameOf(m_szPath, context.fallbackPath, context.fallbackName);
}

std::string CQuorvixDoc::FileName() const { return std::string(FileNameOf(m_szPath)); }

#include "document/CQuorvixDoc.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "common/TextRules.h"
#include "document/ProtocolHost.h"
#include "events/ProgramEvents.h"
#include "output/COutputQueue.h"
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
  SyncToDisk();
  m_lines.clear();
  m_arrivals.clear();
  m_nDropped = 0;
  m_pWriter.reset();
  m_bNewProtocol = 1;
  m_bEndAtLineEnd = 0;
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
  // Lines lost here are told by the host, which the queue tells.
  (void)queue.Flush();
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
    // lines of markers reported on their own), with the format's header.
    std::string header = m_nDropped == 0 ? m_lines.front() : std::string(m_bRecovering ? kRecoveryMark : "");
    header += m_host.GetHeader(m_nFormat);
    // The header and the new file's folder entry are on the disk before the profile names the
    // file for a recovery.
    (void)m_pWriter->WriteHeader(header, m_szPath, m_host.GetTerminator(m_nFormat));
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
  }

  ProgramEvent filed{EventKind::kLineFiled};
  filed.text = line;
  filed.path = m_szPath;
  filed.protocol = m_nProtocol;
  std::string errorName;
  if (m_pWriter) {
    filed.filed = true;
    filed.result = m_pWriter->WriteLine(line, m_szPath);
    if (filed.result != LineResult::kHandled) {
      errorName = EventName();
      filed.name = errorName;
    }
  }
  m_events.Publish(filed);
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

  m_strProtocolName = name;
  const std::string subdir = name + "/";

  m_nFormat = static_cast<std::int16_t>(m_host.GetOutFormat(m_nProtocol));
  m_pWriter = CreateWriterForFormat(m_nFormat, m_host.WriterContext());
  if (!m_pWriter) return 0;

  m_bCreatePending = false;
  if (m_bRecovering) {
    m_szPath = m_host.PowerFailFile();  // the profile returns at most 259 characters
  } else {
    const CreateResult created = m_pWriter->CreateOutputFile(subdir, m_szPath);
    m_host.SetFallbackFault(m_pWriter->FaultText());
    if (created == CreateResult::kPending) {
      m_bCreatePending = true;
    } else if (created != CreateResult::kCreated) {
      return 0;
    }
  }
  m_host.OutputQueue().ClearLosses();
  return 1;
}

void CQuorvixDoc::FinishLine(std::string& line) {
  const bool endsLine = EndsLine(line);
  const bool endsProtocol = ContainsEndOfProtocol(line);
  if (endsProtocol) {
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
    TellProtocol(EventKind::kProtocolFinished);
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
  SyncToDisk();
  m_host.RequestNewDocument();
  TellProtocol(EventKind::kProtocolFinished);
  return true;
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

std::string CQuorvixDoc::EventName() const { return EventNameOf(m_szPath); }

std::string CQuorvixDoc::FileName() const { return std::string(FileNameOf(m_szPath)); }

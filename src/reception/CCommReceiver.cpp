#include "reception/CCommReceiver.h"

#include <cstdio>

#include "document/CQuorvixDoc.h"
#include "eventlog/LogEvent.h"
#include "platform/SerialDevice.h"
#include "reception/ReceptionHost.h"

namespace {
constexpr int kReadMax = 256;

// Lines filed within one drain reach the disk together, in one sync before the drain returns
// to the event loop, instead of one sync per line; so do the log entries of the drain, behind
// the lines (or behind the idle step's profile write, when the drain ended a protocol).
class BurstSync {
 public:
  explicit BurstSync(IReceptionHost& host) : m_host(host) {
    m_host.GetDocument().SetDeferredSync(true);
    m_host.HoldLog(true);
  }
  ~BurstSync() {
    CQuorvixDoc& doc = m_host.GetDocument();
    doc.SyncToDisk();
    doc.SetDeferredSync(false);
    m_host.ReleaseLog();
  }
  BurstSync(const BurstSync&) = delete;
  BurstSync& operator=(const BurstSync&) = delete;

 private:
  IReceptionHost& m_host;
};

// GetCommError clears the word; a device that keeps reporting is not asked forever.
constexpr int kMaxErrorReadsPerRead = 16;
}  // namespace

CCommReceiver::CCommReceiver(IReceptionHost& host) : m_host(host) {}

std::string CCommReceiver::FormatMarker(std::uint16_t errorWord) {
  char marker[16];
  std::snprintf(marker, sizeof marker, "<CE-%d>", static_cast<int>(static_cast<std::int16_t>(errorWord)));
  return marker;
}

void CCommReceiver::OnCommNotify() { Drain(); }

void CCommReceiver::OnNewDocumentReady() { Drain(); }

void CCommReceiver::Drain() {
  // A line's handling may open a message box whose event loop delivers the next notification;
  // the running drain picks that data up itself.
  if (m_bDraining) return;
  m_bDraining = true;
  const BurstSync burst(m_host);
  m_pLastLine = nullptr;
  bool checkError = false;  // a read happened whose lines are handled now
  for (;;) {
    if (m_host.IsNewDocPending()) break;  // the idle step makes it, then OnNewDocumentReady
    LineFramer::Chunk chunk;
    if (m_framer.Next(chunk)) {
      HandleChunk(chunk);
      continue;
    }
    // An error the port reports on its own goes behind the lines just handled.
    if (checkError) {
      ShowPendingError();
      checkError = false;
    }
    if (ReadChunk() == 0) {
      ShowPendingError();
      break;
    }
    checkError = true;
  }
  m_pLastLine = nullptr;
  m_bDraining = false;
  if (m_bFilePartLine) {
    m_bFilePartLine = false;
    FilePartLine();
  }
}

int CCommReceiver::ReadChunk() {
  char buffer[kReadMax + 2];
  const int r = m_host.Serial().Read(buffer, kReadMax);
  const int n = r < 0 ? -r : r;
  if (n > 0) m_framer.Append(buffer, static_cast<std::size_t>(n));
  if (r < 0) {
    for (int i = 0; i < kMaxErrorReadsPerRead; ++i) {
      const std::uint16_t e = m_host.Serial().GetCommError();
      if (e == 0) break;
      m_framer.AddMarker(FormatMarker(e));
    }
  }
  return n;
}

void CCommReceiver::HandleChunk(LineFramer::Chunk& chunk) {
  if (m_bAfterReopen) {
    m_bAfterReopen = false;
    if (m_host.GetDocument().EndsRunningProtocol(chunk.text)) m_host.MakePendingNewDocument(true);
  }
  CQuorvixDoc& doc = m_host.GetDocument();
  for (const std::string& marker : chunk.markers) {
    chunk.text += marker;
    doc.UpdateAllViews();
    doc.LogFileError(logTransmissionError, marker.c_str());
  }
  std::string& line = doc.AddLine();
  line = std::move(chunk.text);
  m_pLastLine = &line;
  doc.ProcessLine(line);
}

void CCommReceiver::ShowLooseMarker(std::uint16_t errorWord) {
  CQuorvixDoc& doc = m_host.GetDocument();
  const std::string marker = FormatMarker(errorWord);
  // No line of this drain to put it behind: a line of its own, shown and never filed.
  if (m_pLastLine == nullptr) m_pLastLine = &doc.AddLine();
  doc.AppendToLine(*m_pLastLine, marker);
  doc.UpdateAllViews();
  doc.LogFileError(logTransmissionError, marker.c_str());
}

void CCommReceiver::ReadEverything() {
  while (ReadChunk() > 0) {
  }
}

void CCommReceiver::ShowPendingError() {
  if (const std::uint16_t e = m_host.Serial().GetCommError(); e != 0) ShowLooseMarker(e);
}

void CCommReceiver::OnPortClosing() {
  m_bAfterReopen = false;
  if (m_bDraining) return;
  m_bDraining = true;
  const BurstSync burst(m_host);
  ReadEverything();
  m_pLastLine = nullptr;
  HandleRest(false);
  // An error the port reports on its own goes behind the last line, for display only.
  ShowPendingError();
  m_pLastLine = nullptr;
  m_bDraining = false;
}

void CCommReceiver::OnDeviceLost() {
  // Keep every character the device still holds and file it now: what the counter prints
  // after the reopen starts a line of its own.
  if (m_bDraining) {
    ReadEverything();  // the running drain handles them, then FilePartLine
    m_bFilePartLine = true;
    return;
  }
  m_bDraining = true;
  ReadEverything();
  m_bDraining = false;
  Drain();
  FilePartLine();
  ShowPendingError();  // left when the drain stopped at an end of protocol
}

void CCommReceiver::HandleRest(bool endPartLine) {
  LineFramer::Chunk chunk;
  for (;;) {
    if (m_host.IsNewDocPending()) {
      if (m_framer.Pending() == 0) break;  // nothing for the next protocol: the idle step
      m_host.MakePendingNewDocument(true);
    }
    if (!m_framer.TakeRest(chunk)) break;
    // The piece that empties the framer without a line feed is the part line.
    if (endPartLine && m_framer.Pending() == 0 && !chunk.text.empty() &&
        chunk.text.back() != '\n') {
      chunk.text += chunk.text.back() == '\r' ? "\n" : "\r\n";
    }
    HandleChunk(chunk);
  }
}

void CCommReceiver::FilePartLine() {
  m_bDraining = true;
  {
    const BurstSync burst(m_host);
    m_pLastLine = nullptr;
    HandleRest(true);
    m_pLastLine = nullptr;
  }
  m_bDraining = false;
  m_bAfterReopen = true;
}

#include "seal/ProtocolSealer.h"

#include <utility>

#include "platform/FileSystem.h"
#include "seal/Seal.h"

ProtocolSealer::ProtocolSealer(IFileSystem& files, Enabled enabled, RecoveryFile recoveryFile)
    : m_files(files), m_enabled(std::move(enabled)), m_recoveryFile(std::move(recoveryFile)) {}

void ProtocolSealer::OnEvent(const ProgramEvent& event) {
  const std::string path(event.path);
  switch (event.kind) {
    case EventKind::kOutputFaultStarted: m_waiting.insert(path); return;
    case EventKind::kOutputMoved: {
      // The lines waiting under the name chosen went to `path`: so do their outage and seal.
      const std::string chosen(event.oldValue);
      if (m_waiting.erase(chosen) != 0) m_waiting.insert(path);
      if (const auto due = m_due.find(chosen); due != m_due.end()) {
        const bool closed = due->second;
        m_due.erase(due);
        m_due.emplace(path, closed);
      }
      break;
    }
    case EventKind::kOutputFaultEnded:
    case EventKind::kOutputLost:
      m_waiting.erase(path);
      break;
    case EventKind::kLineFiled:
      // The line itself was lost to an error that does not pass: nothing waits for the file.
      if (event.filed && event.result == LineResult::kOutputError) m_waiting.erase(path);
      return;
    case EventKind::kPowerFailRecovery:
      if (m_enabled() && m_recoveryFile) m_strRecovering = m_recoveryFile();
      return;
    case EventKind::kProtocolNotStarted:
    case EventKind::kPortClosed:
      m_strRecovering.clear();
      return;
    case EventKind::kProtocolStarted:
      m_strRecovering.clear();
      if (!m_enabled()) return;
      m_due.erase(path);
      if (m_files.Exists(seal::SealPathOf(path))) (void)m_files.Remove(seal::SealPathOf(path));
      return;
    case EventKind::kProtocolFinished:
      if (!m_enabled() || path.empty()) return;
      m_due.emplace(path, false);
      return;
    case EventKind::kNewDocument:
      // An end line that came first after the recovery ended the recovered protocol.
      if (event.afterProtocol && !m_strRecovering.empty()) {
        m_due.emplace(m_strRecovering, true);
        m_strRecovering.clear();
      }
      for (auto& [file, closed] : m_due) closed = true;
      break;
    case EventKind::kStopped:
      for (auto& [file, closed] : m_due) closed = true;
      break;
    default: return;
  }
  SealWhatIsDue();
}

void ProtocolSealer::SealWhatIsDue() {
  if (m_due.empty() || !m_enabled()) return;
  for (auto it = m_due.begin(); it != m_due.end();) {
    if (!it->second || m_waiting.count(it->first) != 0) {
      ++it;
      continue;
    }
    int error = 0;
    if (seal::WriteSeal(m_files, it->first, &error) || !IsPassingError(error)) {
      it = m_due.erase(it);  // sealed, or never to be (the file gone, a link in its place)
    } else {
      ++it;
    }
  }
}

#include "seal/ProtocolSealer.h"

#include <utility>

#include "platform/FileSystem.h"
#include "seal/Seal.h"

ProtocolSealer::ProtocolSealer(IFileSystem& files, Enabled enabled)
    : m_files(files), m_enabled(std::move(enabled)) {}

void ProtocolSealer::OnEvent(const ProgramEvent& event) {
  const std::string path(event.path);
  switch (event.kind) {
    case EventKind::kOutputFaultStarted: m_waiting.insert(path); return;
    case EventKind::kOutputFaultEnded:
    case EventKind::kOutputLost:
      m_waiting.erase(path);
      break;
    case EventKind::kLineFiled:
      // The line itself was lost to an error that does not pass: nothing waits for the file.
      if (event.filed && event.result == LineResult::kOutputError) m_waiting.erase(path);
      return;
    case EventKind::kProtocolStarted:
      if (!m_enabled()) return;
      m_due.erase(path);
      if (m_files.Exists(seal::SealPathOf(path))) (void)m_files.Remove(seal::SealPathOf(path));
      return;
    case EventKind::kProtocolFinished:
      if (!m_enabled() || path.empty()) return;
      m_due.emplace(path, false);
      return;
    case EventKind::kNewDocument:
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

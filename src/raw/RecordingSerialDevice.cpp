/*
 * Passes the calls on to the real device and writes what they delivered to the archive, in the
 * order the receiver met it. Without an archive the calls still go through and nothing is kept.
 */
#include "raw/RecordingSerialDevice.h"

#include <algorithm>
#include <string_view>

#include "raw/RawArchive.h"
#include "raw/RawFormat.h"

bool RecordingSerialDevice::Open(const std::string& devicePath) {
  const bool opened = m_target.Open(devicePath);
  if (opened && m_pArchive != nullptr) m_pArchive->Record(raw::RawKind::kOpened, 0, devicePath);
  return opened;
}

void RecordingSerialDevice::SetLostHandler(std::function<void()> onLost) {
  // An empty handler is passed on as none: inside the wrapper below it would be called at the loss
  // and throw.
  if (!onLost) {
    m_target.SetLostHandler(nullptr);
    return;
  }
  m_target.SetLostHandler([this, onLost = std::move(onLost)] {
    // Recorded before the handler runs, because the handler reads what the device still holds and
    // those reads must stand behind the loss.
    if (m_pArchive != nullptr) m_pArchive->Record(raw::RawKind::kLost, 0, {});
    onLost();
  });
}

int RecordingSerialDevice::Read(char* buffer, int maxChars) {
  const int r = m_target.Read(buffer, maxChars);
  if (r == 0 || m_pArchive == nullptr) return r;
  const std::size_t n = static_cast<std::size_t>(r < 0 ? -r : r);
  // A read longer than a record holds goes in several; the error mark stays with the last.
  for (std::size_t at = 0; at < n; at += raw::kMaxPayload) {
    const std::size_t piece = std::min(raw::kMaxPayload, n - at);
    const bool last = at + piece == n;
    m_pArchive->Record(raw::RawKind::kRead, r < 0 && last ? raw::kFlagErrorWithRead : 0,
                       std::string_view(buffer + at, piece));
  }
  return r;
}

std::uint16_t RecordingSerialDevice::GetCommError() {
  const std::uint16_t word = m_target.GetCommError();
  if (word != 0 && m_pArchive != nullptr) {
    // Low byte first whatever the machine's byte order: 0x0014 is kept as 14 00.
    const char bytes[2] = {static_cast<char>(word & 0xff), static_cast<char>(word >> 8)};
    m_pArchive->Record(raw::RawKind::kError, 0, std::string_view(bytes, 2));
  }
  return word;
}

bool RecordingSerialDevice::Close() {
  // The port is asked before it closes, so closing one that is not open leaves no record.
  if (m_target.IsOpen() && m_pArchive != nullptr) m_pArchive->Record(raw::RawKind::kClosed, 0, {});
  return m_target.Close();
}

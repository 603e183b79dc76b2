/*
 * Plays recorded serial events into the application through a device that hands out the recorded
 * bytes and error words, and a clock set to each record's time. The device's cursor is the one
 * position: Read and GetCommError move it as the receiver drains, and Play moves it past the rest.
 * Play grants reads just before a notification and withdraws them afterwards, so a drain cannot
 * run into later reads.
 */
#include "raw/RawReplay.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "app/CQuorvixApp.h"
#include "events/ProgramEvents.h"
#include "reception/CommTarget.h"

LocalTime ReplayClock::Now() const {
  // Rounds down to the earlier second before 1970 too, where plain division would round towards
  // zero: -1 ms and -1000 ms both give second -1.
  const std::time_t seconds = static_cast<std::time_t>(m_ms >= 0 ? m_ms / 1000 : -((-m_ms + 999) / 1000));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool ReplaySerialDevice::Open(const std::string&) {
  m_bOpen = true;
  return true;
}

bool ReplaySerialDevice::Close() {
  m_bOpen = false;
  return true;
}

int ReplaySerialDevice::Read(char* buffer, int maxChars) {
  if (m_nAllowed == 0 || m_cursor >= m_records.size() || maxChars <= 0) return 0;
  const raw::RawRecord& record = m_records[m_cursor];
  if (record.kind != raw::RawKind::kRead) return 0;
  m_clock.Set(record.ms);
  const std::size_t n = std::min(static_cast<std::size_t>(maxChars), record.bytes.size() - m_nReadOffset);
  std::memcpy(buffer, record.bytes.data() + m_nReadOffset, n);
  m_nReadOffset += n;
  // A record larger than the buffer keeps the cursor and the allowance until its last piece: 300
  // bytes read 256 at a time come as 256 and then 44, and only the 44 can carry the error sign.
  if (m_nReadOffset < record.bytes.size()) return static_cast<int>(n);
  m_nReadOffset = 0;
  ++m_cursor;
  if (m_nAllowed > 0) --m_nAllowed;
  const bool error = (record.flags & raw::kFlagErrorWithRead) != 0;
  return error ? -static_cast<int>(n) : static_cast<int>(n);
}

std::uint16_t ReplaySerialDevice::GetCommError() {
  // Not bound to the allowance: an error record directly behind a read is given in the same drain.
  // At a read record the answer is 0, so a word cannot overtake bytes recorded before it.
  if (m_cursor >= m_records.size() || m_records[m_cursor].kind != raw::RawKind::kError) return 0;
  m_clock.Set(m_records[m_cursor].ms);
  return m_records[m_cursor++].ErrorWord();
}

bool ReplaySerialDevice::Notify() {
  if (!m_notify) return false;
  m_notify();
  return true;
}

void ReplaySerialDevice::Vanish() {
  m_bOpen = false;
  if (m_lost) m_lost();
}

namespace {
// Counts the protocols finished while the replay runs.
class ProtocolsDone final : public IProgramObserver {
 public:
  void OnEvent(const ProgramEvent& event) override {
    if (event.kind == EventKind::kProtocolFinished) ++count;
  }
  std::uint64_t count = 0;
};
constexpr std::size_t kProgressEvery = 4096;  // records between calls of the progress
}  // namespace

void RawReplay::Idle() {
  for (int i = 0; i < 100 && m_app.HasIdleWork(); ++i) m_app.OnIdle();
}

// The device's cursor indexes `records`, so this must be the same list the device was built on.
void RawReplay::Play(const std::vector<raw::RawRecord>& records, const Progress& progress) {
  ProtocolsDone done;
  m_app.Events().Subscribe(&done);
  std::size_t told = 0;
  while (m_device.Cursor() < records.size()) {
    const std::size_t at = m_device.Cursor();
    const raw::RawRecord& record = records[at];
    m_clock.Set(record.ms);
    switch (record.kind) {
      case raw::RawKind::kOpened:
        m_device.Skip();
        if (m_app.IsDeviceLost() != 0) {
          (void)m_app.TryReopenDevice();
        } else if (m_app.IsOnline() == 0) {
          m_app.OnOnline();
        }
        break;
      case raw::RawKind::kClosed:
        m_device.Skip();
        if (m_app.IsOnline() != 0) (void)m_app.GoOffline();
        break;
      case raw::RawKind::kLost:
        m_device.Skip();
        // Reads recorded behind the loss are those its handler made, so the handler may take them
        // without limit; Read still gives 0 at the first record of another kind.
        m_device.AllowReads(-1);
        m_device.Vanish();
        m_device.AllowReads(0);
        break;
      case raw::RawKind::kRead:
      case raw::RawKind::kError:
        // One notification per recorded read, as the line feeds of a live run gave them.
        m_device.AllowReads(1);
        if (!m_device.Notify() && m_app.GetCommTarget() != nullptr) m_app.GetCommTarget()->OnCommNotify();
        m_device.AllowReads(0);
        break;
    }
    Idle();
    // What no step of the program took (an error word reported while offline) is passed over.
    if (m_device.Cursor() == at) m_device.Skip();
    if (progress && m_device.Cursor() - told >= kProgressEvery) {
      told = m_device.Cursor();
      progress(record.ms, done.count);
    }
  }
  if (progress) progress(records.empty() ? 0 : records.back().ms, done.count);
  m_app.Events().Unsubscribe(&done);
}

/*
 * Converts log entries and their count between program values and the bytes on disk, and builds
 * the texts that go into them. The functions keep no state and touch no file. A caller joins
 * stamp, event text and name, and MakeEntry() brings the result to its fixed size.
 */
#include "eventlog/LogFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"

namespace logformat {

namespace {

// Every field in two digits, whatever the clock says, so the stamp is always 17 characters.
int TwoDigits(int value) { return ((value % 100) + 100) % 100; }

}  // namespace

std::string FormatTimeStamp(const LocalTime& time) {
  // TwoDigits() holds each number to 0..99 (a year of 2024 or 124 prints as 24), so the text is
  // exactly 19 characters and fits the buffer.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d:%02d  ", TwoDigits(time.month),
                TwoDigits(time.day), TwoDigits(time.year), TwoDigits(time.hour),
                TwoDigits(time.minute), TwoDigits(time.second));
  return std::string(buffer, kTimeStampSize);
}

// Texts that take a name end in a blank, because the name is appended directly behind them.
const char* EventText(LogEvent kind) {
  switch (kind) {
    case logOnline: return "Online";
    case logOffline: return "Offline";
    case logPowerfailRecovery: return "Powerfail recovery";
    case logStartedWriting: return "Started writing ";
    case logFinishedWriting: return "Finished writing ";
    case logTransmissionError: return "Transmission error in ";
    case logOutputError: return "Output error in ";
    case logConvertError: return "Convert error in ";
    case logOutputResumed: return "Output resumed in ";
    case logOutputLost: return "Output lost in ";
    case logCounterSilent: return "Counter silent since ";
    case logCounterResumed: return "Counter resumed in protocol ";
    case logCounterIdle: return "Counter idle since ";
    case logOutputSaved: return "Output saved in ";
    case logOutputStalled: return "Output stalled in ";
    case logOutputAnswered: return "Output answered in ";
  }
  return "";
}

std::string CounterSilentName(std::string_view when, std::string_view protocol) {
  return std::string(when) + " in protocol " + std::string(protocol);
}

std::string CounterSilentText(std::string_view when, std::string_view protocol) {
  return EventText(logCounterSilent) + CounterSilentName(when, protocol);
}

std::string LinesText(std::uint64_t lines) {
  std::string digits = std::to_string(lines);
  // Works from the right, so an insertion never shifts a place still to come: 1234567 becomes
  // 1234,567, then 1,234,567. Stopping at 3 keeps 100 from getting a leading comma.
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return digits + (lines == 1 ? " line" : " lines");
}

std::string NameWithLines(std::string_view eventText, std::string_view name,
                          std::uint64_t lines) {
  const std::string count = " (" + LinesText(lines) + ")";
  const std::size_t used = kTimeStampSize + eventText.size() + count.size();
  // " (70,000 lines)" behind "Output lost in " uses 19 + 15 + 15 = 49 characters and leaves 30 for
  // the name. The test keeps the unsigned subtraction from wrapping.
  const std::size_t room = used < kMaxText ? kMaxText - used : 0;
  return std::string(name.substr(0, room)) + count;
}

std::int16_t DecodeCount(const unsigned char bytes[kCountSize]) {
  // Joined unsigned, low byte first, whatever the host's byte order: 2C 01 gives 300, FF FF gives
  // -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void EncodeCount(std::int16_t count, unsigned char bytes[kCountSize]) {
  const auto value = static_cast<std::uint16_t>(count);
  bytes[0] = static_cast<unsigned char>(value & 0xFF);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

std::string EntryText(const char entry[kEntrySize]) {
  // The search is bounded, so an entry without a zero byte yields all 80 characters.
  const void* zero = std::memchr(entry, 0, kEntrySize);
  const std::size_t length =
      zero == nullptr ? kEntrySize : static_cast<std::size_t>(static_cast<const char*>(zero) - entry);
  return std::string(entry, length);
}

std::string MakeEntry(const std::string& text) {
  std::string entry(kEntrySize, '\0');
  // A zero byte inside the text would end it there for every reader anyway.
  std::size_t length = std::min(text.size(), kMaxText);
  // At most 79 bytes are replaced, one for one, so the size stays 80 and the last byte zero.
  if (const std::size_t zero = text.find('\0'); zero < length) length = zero;
  entry.replace(0, length, text, 0, length);
  return entry;
}

}  // namespace logformat

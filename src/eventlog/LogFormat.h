#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "eventlog/LogEvent.h"

struct LocalTime;

// The event log file "QUORVIX.LOG" (and the previous log "QUORVIX.LOO"):
//
//   offset 0        2 bytes   entry count, int16 little-endian, 0..32767 (authoritative)
//   offset 2 + 80i  80 bytes  entry i, oldest first
//
// An entry is 8-bit text ended by a zero byte, then filler up to 80 bytes:
//
//   0   17  "MM/DD/YY HH:MM:SS" local time, every number two digits
//   17  2   two blanks
//   19  n   event text of the kind ("Online", "Started writing ", ...)
//   ..  m   the name (kinds 3..13 only)
//   ..  1   zero byte (the text is at most 79 characters)
//
// Readers take exactly `count` entries and each entry's text up to its first zero byte.
namespace logformat {

inline constexpr const char* kLogFileName = "QUORVIX.LOG";
inline constexpr const char* kPreviousLogFileName = "QUORVIX.LOO";
inline constexpr std::size_t kCountSize = 2;
inline constexpr std::size_t kEntrySize = 80;
inline constexpr std::size_t kMaxText = 79;
inline constexpr std::size_t kTimeStampSize = 19;  // stamp and its two blanks
inline constexpr std::int16_t kMaxEntries = 32767;

// "MM/DD/YY HH:MM:SS  " whatever the locale.
[[nodiscard]] std::string FormatTimeStamp(const LocalTime& time);
// The fixed event text of a kind ("" for a value that names no kind).
[[nodiscard]] const char* EventText(LogEvent kind);
// The name of a counter-silent entry, "14:02 in protocol 05", and the whole sentence, "Counter
// silent since 14:02 in protocol 05", which the fault and the journal say as the log does.
[[nodiscard]] std::string CounterSilentName(std::string_view when, std::string_view protocol);
[[nodiscard]] std::string CounterSilentText(std::string_view when, std::string_view protocol);
// A count with a comma between each three digits: "70,000 lines", "1 line".
[[nodiscard]] std::string LinesText(std::uint64_t lines);
// The name of an entry that gives a file's lost lines, "05/05122400.TXT (70,000 lines)": the
// file's name is cut so that the count fits the entry behind `eventText`.
[[nodiscard]] std::string NameWithLines(std::string_view eventText, std::string_view name,
                                        std::uint64_t lines);
// The entry count from its two bytes.
[[nodiscard]] std::int16_t DecodeCount(const unsigned char bytes[kCountSize]);
void EncodeCount(std::int16_t count, unsigned char bytes[kCountSize]);
// The text of an 80-byte entry, up to its first zero byte.
[[nodiscard]] std::string EntryText(const char entry[kEntrySize]);
// An 80-byte entry holding `text` (cut to kMaxText characters), a zero byte and zero filler.
[[nodiscard]] std::string MakeEntry(const std::string& text);

}  // namespace logformat

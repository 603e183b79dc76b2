/*
 * Renders decoded records as lines of text stamped with local time, and reads times typed as text.
 * PrintText feeds the records in order to a Printer, which collects bytes and error words in one
 * open line until a line feed, a port event or the end closes it. The time range is applied only
 * then, to the finished line. ParseTime stands apart and yields milliseconds since 1970, the unit
 * of the range's bounds.
 */
#include "raw/RawPrint.h"

#include <cstdio>
#include <ctime>

#include "audit/AuditClock.h"
#include "platform/SerialDevice.h"

namespace raw {
namespace {

// `out` is the open line, not the whole output: its being empty decides whether a hex byte needs a
// space before it. In text form the backslash is doubled, so a received "\n" spelled in two
// characters differs from a real line feed.
void AppendByte(std::string& out, unsigned char c, bool hex) {
  char text[8];
  if (hex) {
    std::snprintf(text, sizeof text, out.empty() ? "%02x" : " %02x", c);
    out += text;
    return;
  }
  switch (c) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c < 0x20 || c > 0x7e) {
    std::snprintf(text, sizeof text, "\\x%02x", c);
    out += text;
  } else {
    out += static_cast<char>(c);
  }
}

class Printer {
 public:
  Printer(const PrintOptions& options, const IAuditClock& zone) : m_options(options), m_zone(zone) {}

  void Byte(unsigned char c, std::int64_t ms) {
    AppendByte(m_line, c, m_options.bHex);
    // The stamp moves with each byte, so a line that took several reads carries the time of its
    // last one.
    m_ms = ms;
    m_bOpen = true;
  }
  void Error(std::uint16_t word, std::int64_t ms) {
    if (!m_line.empty()) m_line += ' ';
    m_line += ErrorText(word);
    m_ms = ms;
    m_bOpen = true;
  }
  void EndLine() {
    if (!m_bOpen) return;
    Emit(m_ms, m_line);
    m_line.clear();
    m_bOpen = false;
  }
  void Event(std::int64_t ms, const std::string& text) {
    // A partial line is closed first, so that it stays ahead of the event that followed it.
    EndLine();
    Emit(ms, "-- " + text);
  }
  std::string out;

 private:
  void Emit(std::int64_t ms, const std::string& text) {
    // Both bounds are inclusive, and a line is kept or dropped whole by its stamp: one begun
    // before fromMs but finished after it appears in full.
    if (ms < m_options.fromMs || ms > m_options.toMs) return;
    // The offset is asked for this line's own moment, since it can change within one archive, as
    // with daylight saving.
    out += audit::MomentOf(ms, m_zone.OffsetSeconds(ms)).local;
    out += ' ';
    out += text;
    out += '\n';
  }
  const PrintOptions& m_options;
  const IAuditClock& m_zone;
  std::string m_line;
  std::int64_t m_ms = 0;
  bool m_bOpen = false;
};

}  // namespace

std::string ErrorText(std::uint16_t word) {
  static const struct {
    std::uint16_t bit;
    const char* name;
  } kNames[] = {{CE_RXOVER, "rx-overflow"}, {CE_OVERRUN, "overrun"}, {CE_RXPARITY, "parity"},
                {CE_FRAME, "framing"},      {CE_BREAK, "break"},     {CE_MODE, "mode"}};
  char text[32];
  // The whole word is shown in hex, so bits that have no name in the table remain visible.
  std::snprintf(text, sizeof text, "[error 0x%04x", word);
  std::string out = text;
  for (const auto& n : kNames) {
    if ((word & n.bit) != 0) {
      out += ' ';
      out += n.name;
    }
  }
  return out + "]";
}

std::string PrintText(const RawContent& content, const PrintOptions& options, const IAuditClock& zone) {
  Printer printer(options, zone);
  const auto& records = content.records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RawRecord& record = records[i];
    switch (record.kind) {
      case RawKind::kRead: {
        const bool damaged = (record.flags & kFlagErrorWithRead) != 0;
        for (std::size_t b = 0; b < record.bytes.size(); ++b) {
          const auto c = static_cast<unsigned char>(record.bytes[b]);
          printer.Byte(c, record.ms);
          // The words are taken before the line feed test below; if the damaged byte is itself a
          // line feed, they would otherwise open the next line. Advancing `i` here keeps the outer
          // loop from printing them again.
          if (damaged && b + 1 == record.bytes.size()) {
            // The words reported with this read follow it; they go behind the damaged byte.
            while (i + 1 < records.size() && records[i + 1].kind == RawKind::kError) {
              ++i;
              printer.Error(records[i].ErrorWord(), records[i].ms);
            }
          }
          if (c == '\n') printer.EndLine();
        }
        break;
      }
      case RawKind::kError:
        printer.Error(record.ErrorWord(), record.ms);
        break;
      case RawKind::kOpened:
        printer.Event(record.ms, "port opened " + record.bytes);
        break;
      case RawKind::kClosed:
        printer.Event(record.ms, "port closed");
        break;
      case RawKind::kLost:
        printer.Event(record.ms, "device lost");
        break;
    }
  }
  // Data that ended without a line feed still gets its line.
  printer.EndLine();
  return std::move(printer.out);
}

// Accepts a date alone, meaning midnight, or a date with hours and minutes, then optional seconds
// and three-digit milliseconds, and an optional zone. `ms` is written only on success.
bool ParseTime(std::string_view text, std::int64_t& ms) {
  std::tm tm{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  std::size_t at = 0;
  // Takes exactly `count` digits and moves `at` past them; `take` leaves `at` alone when the
  // character differs, which is what makes a part optional.
  auto digits = [&](int count, int& value) {
    if (text.size() - at < static_cast<std::size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
      value = value * 10 + (text[at] - '0');
    }
    return true;
  };
  auto take = [&](char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  };
  if (!digits(4, year) || !take('-') || !digits(2, month) || !take('-') || !digits(2, day)) return false;
  if (take('T') || take(' ')) {
    if (!digits(2, hour) || !take(':') || !digits(2, minute)) return false;
    if (take(':')) {
      if (!digits(2, second)) return false;
      if (take('.')) {
        if (!digits(3, milli)) return false;
      }
    }
  }
  bool zoned = false;
  int offset = 0;
  if (take('Z')) {
    zoned = true;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!digits(2, oh)) return false;
    (void)take(':');
    if (!digits(2, om)) return false;
    zoned = true;
    // "+02:00" and "+0200" both give 7200.
    offset = sign * (oh * 3600 + om * 60);
  }
  // Text left over after the zone is refused. Second 60 is let through, and the conversion carries
  // it into the next minute.
  if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether daylight saving applied at that local time.
  tm.tm_isdst = -1;
  // The offset is subtracted to reach UTC: 00:00+01:00 is 23:00 UTC of the day before. Without a
  // zone the time is taken in the process's local one.
  const std::time_t seconds = zoned ? timegm(&tm) - offset : std::mktime(&tm);
  ms = static_cast<std::int64_t>(seconds) * 1000 + milli;
  return true;
}

}  // namespace raw

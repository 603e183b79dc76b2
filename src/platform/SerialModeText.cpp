/*
 * Turns a mode text such as "COM1:9600,e,7,1" into line settings. A cursor moves through the text
 * from left to right, and ParseModeText asks it for one field after another, giving up at the
 * first that does not fit. The settings are collected in a local value and copied to the caller's
 * only at the end.
 */
#include "platform/SerialModeText.h"

#include <array>
#include <cctype>
#include <utility>

namespace {

// Holds a reference to the text, which must outlive the cursor. A failed call may leave the
// position moved, so the caller gives up instead of trying another reading.
class Cursor {
 public:
  explicit Cursor(const std::string& text) : m_text(text) {}

  void SkipBlanks() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
  }
  // On a mismatch only blanks have been passed, so the caller may go on with something else; the
  // stop bits rely on this.
  bool Literal(char c) {
    SkipBlanks();
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  // Decimal digits (at most 9, so no overflow).
  bool Number(long& value) {
    SkipBlanks();
    std::size_t digits = 0;
    value = 0;
    while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])) != 0) {
      // The tenth digit is refused before it is added, so the value stays at 999999999 or below
      // and fits a 32-bit long.
      if (++digits > 9) return false;
      value = value * 10 + (m_text[m_pos] - '0');
      ++m_pos;
    }
    return digits > 0;
  }
  bool Letter(char& c) {
    SkipBlanks();
    if (m_pos >= m_text.size()) return false;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(m_text[m_pos++])));
    return true;
  }
  // The word must be given in capitals, since only the text is raised: "com1:" matches "COM".
  bool Prefix(const char* word) {
    SkipBlanks();
    for (const char* p = word; *p != '\0'; ++p, ++m_pos) {
      if (m_pos >= m_text.size() ||
          std::toupper(static_cast<unsigned char>(m_text[m_pos])) != *p) {
        return false;
      }
    }
    return true;
  }
  bool AtEnd() {
    SkipBlanks();
    return m_pos == m_text.size();
  }

 private:
  const std::string& m_text;
  std::size_t m_pos = 0;
};

bool BaudFromField(long field, int& baud) {
  static constexpr std::array<int, 12> kRates = {110,  150,  300,   600,   1200,  2400,
                                                 4800, 9600, 19200, 38400, 57600, 115200};
  static constexpr std::array<std::pair<int, int>, 9> kShort = {
      {{11, 110}, {15, 150}, {30, 300}, {60, 600}, {12, 1200}, {24, 2400}, {48, 4800},
       {96, 9600}, {19, 19200}}};
  for (int rate : kRates) {
    if (field == rate) {
      baud = rate;
      return true;
    }
  }
  // The short forms are no cut-off of the full rate by rule, so they are listed: 96 stands for
  // 9600, but 19 for 19200.
  for (const auto& [abbreviation, rate] : kShort) {
    if (field == abbreviation) {
      baud = rate;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseModeText(const std::string& text, SerialMode& mode) {
  SerialMode parsed;
  Cursor in(text);
  long port = 0;
  long baud = 0;
  long dataBits = 0;
  long stopBits = 0;
  char parity = 0;
  if (!in.Prefix("COM") || !in.Number(port) || port < 1 || !in.Literal(':')) return false;
  if (!in.Number(baud) || !BaudFromField(baud, parsed.nBaud) || !in.Literal(',')) return false;
  if (!in.Letter(parity) || !in.Literal(',')) return false;
  switch (parity) {
    case 'n': parsed.parity = SerialMode::Parity::kNone; break;
    case 'e': parsed.parity = SerialMode::Parity::kEven; break;
    case 'o': parsed.parity = SerialMode::Parity::kOdd; break;
    case 'm': parsed.parity = SerialMode::Parity::kMark; break;
    case 's': parsed.parity = SerialMode::Parity::kSpace; break;
    default: return false;
  }
  if (!in.Number(dataBits) || dataBits < 5 || dataBits > 8 || !in.Literal(',')) return false;
  if (!in.Number(stopBits)) return false;
  // "1.5" is read as the number 1, a point and the number 5; without the point, 1 stays one stop
  // bit.
  if (stopBits == 1 && in.Literal('.')) {
    long half = 0;
    if (!in.Number(half) || half != 5) return false;
    parsed.stopBits = SerialMode::StopBits::kOneAndHalf;
  } else if (stopBits == 1) {
    parsed.stopBits = SerialMode::StopBits::kOne;
  } else if (stopBits == 2) {
    parsed.stopBits = SerialMode::StopBits::kTwo;
  } else {
    return false;
  }
  // Anything but blanks after the stop bits makes the whole text unusable, as in
  // "COM1:9600,e,7,1,x".
  if (!in.AtEnd()) return false;
  parsed.nPort = static_cast<int>(port);
  parsed.nDataBits = static_cast<int>(dataBits);
  mode = parsed;
  return true;
}

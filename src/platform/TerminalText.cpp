/*
 * Copies text a byte or a whole UTF-8 sequence at a time, putting '?' where a terminal would see a
 * control character.
 */
#include "platform/TerminalText.h"

#include <cstddef>

#include "common/TextRules.h"

void AppendForTerminal(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) ? '?' : static_cast<char>(c);
      continue;
    }
    if (const std::size_t length = Utf8SequenceAt(text, i); length > 0) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // C2 85 is U+0085: both bytes are skipped and one '?' is written.
      if (c == 0xC2 && second <= 0x9F) {  // U+0080..U+009F
        out += '?';
      } else {
        out.append(text.substr(i, length));
      }
      i += length - 1;
      continue;
    }
    // A byte outside well-formed UTF-8: 0x9B becomes '?', 0xE9 stays.
    out += c <= 0x9F ? '?' : static_cast<char>(c);
  }
}

std::string ForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendForTerminal(out, text);
  return out;
}

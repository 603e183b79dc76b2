/*
 * Reads decimal integers, comma-separated fields and UTF-8 characters out of text views, without
 * allocating or depending on a locale. Utf8SequenceAt is the base of the UTF-8 part: IsValidUtf8
 * walks a text with it, and the two counting functions use both.
 */
#include "common/TextRules.h"

#include <algorithm>

std::int64_t LeadingInteger::Clamped(std::int64_t lo, std::int64_t hi) const {
  const auto value = static_cast<std::int64_t>(magnitude);
  return std::clamp(negative ? -value : value, lo, hi);
}

LeadingInteger ReadLeadingInteger(std::string_view text, std::string_view skipped) {
  LeadingInteger result;
  std::size_t i = 0;
  while (i < text.size() && skipped.find(text[i]) != std::string_view::npos) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    result.negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<unsigned>(text[i] - '0');
    // The cap is applied after each digit, so the product stays near ten times 2^32 and cannot
    // overflow 64 bits: 99999999999 ends at 4294967296.
    result.magnitude =
        std::min(result.magnitude * 10 + digit, LeadingInteger::kMagnitudeLimit);
    // Wraps modulo 65536, apart from the cap: 70000 gives 4464, and -70000 gives 61072, which
    // Low16 returns as -4464.
    result.low16 = static_cast<std::uint16_t>(result.low16 * 10u + digit);
  }
  if (result.negative) result.low16 = static_cast<std::uint16_t>(0u - result.low16);
  return result;
}

bool CommaFields::Next(std::string_view& field) {
  while (m_pos < m_text.size() && m_text[m_pos] == ',') ++m_pos;
  if (m_pos >= m_text.size()) return false;
  const std::size_t end = std::min(m_text.find(',', m_pos), m_text.size());
  field = m_text.substr(m_pos, end - m_pos);
  // Stops on the comma, which the next call skips: "a,,b" yields a, then b, then false.
  m_pos = end;
  return true;
}

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Four lead bytes narrow the range of the second byte alone; later bytes keep 80 to BF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t CharacterCount(std::string_view text) {
  // Checked first because a zero length would keep the loop below from ever advancing.
  if (!IsValidUtf8(text)) return text.size();
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += Utf8SequenceAt(text, at)) ++count;
  return count;
}

std::size_t BytesOfCharacters(std::string_view text, std::size_t count) {
  if (!IsValidUtf8(text)) return std::min(count, text.size());
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at += Utf8SequenceAt(text, at);
  return at;
}

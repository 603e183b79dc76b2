/*
 * Reads a decimal integer from the front of a text and splits a text at its commas, without
 * throwing on malformed input.
 */
#include "app/TextRules.h"

#include <algorithm>

// The sign is applied before the limits: "-5" within 0 to 10 gives 0. `lo` must not exceed `hi`,
// as std::clamp requires.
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
    // Capped at every digit, so a long run of digits stays at the limit instead of growing on.
    result.magnitude =
        std::min(result.magnitude * 10 + digit, LeadingInteger::kMagnitudeLimit);
    result.low16 = static_cast<std::uint16_t>(result.low16 * 10u + digit);
  }
  // Negated modulo 65536: "-1" gives 65535.
  if (result.negative) result.low16 = static_cast<std::uint16_t>(0u - result.low16);
  return result;
}

// Empty fields are skipped: "a,,b" gives "a", then "b". At the end `field` is left unchanged.
bool CommaFields::Next(std::string_view& field) {
  while (m_pos < m_text.size() && m_text[m_pos] == ',') ++m_pos;
  if (m_pos >= m_text.size()) return false;
  const std::size_t end = std::min(m_text.find(',', m_pos), m_text.size());
  field = m_text.substr(m_pos, end - m_pos);
  m_pos = end;
  return true;
}

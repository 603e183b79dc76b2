#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Two reading rules that the counter's lines, the profile and the dialogs share.

// The leading decimal integer of a text: the characters in `skipped` are passed over at the
// start, one optional sign follows, then the decimal digits up to the first other character;
// no digits give 0. Which white space is skipped differs between callers, so each names it.
struct LeadingInteger {
  bool negative = false;
  // The digits' value, held at kMagnitudeLimit however many digits follow, so that a clamp to
  // any 32-bit range never sees a wrapped value.
  std::uint64_t magnitude = 0;
  // The low 16 bits of the signed value (two's complement), taken over every digit.
  std::uint16_t low16 = 0;

  static constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 32;

  // The signed value held within [lo, hi].
  [[nodiscard]] std::int64_t Clamped(std::int64_t lo, std::int64_t hi) const;
  // The low 16 bits as a signed 16-bit number.
  [[nodiscard]] std::int16_t Low16() const { return static_cast<std::int16_t>(low16); }
};

inline constexpr std::string_view kBlanksAndTabs = " \t";

[[nodiscard]] LeadingInteger ReadLeadingInteger(std::string_view text, std::string_view skipped);

// The fields of a comma-separated text in the manner of strtok: a run of commas separates like
// one comma and commas at the start are skipped, so no field is empty. A zero byte is an
// ordinary character. The fields are views into the text, which must outlive the reader.
class CommaFields {
 public:
  explicit CommaFields(std::string_view text) : m_text(text) {}
  // The next field; false when there is none left.
  bool Next(std::string_view& field);

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

// The length of the UTF-8 sequence at `at` (1 for an ASCII byte), or 0 when none starts there
// (overlong forms, surrogates and values above U+10FFFF are not valid).
[[nodiscard]] std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// Profile text is UTF-8; a text that is not valid UTF-8 (an older profile's 8-bit bytes) is
// one character per byte. The length of a text in characters, and the byte length of its
// first `count` characters (the whole text when it is shorter), never inside a character.
[[nodiscard]] bool IsValidUtf8(std::string_view text);
[[nodiscard]] std::size_t CharacterCount(std::string_view text);
[[nodiscard]] std::size_t BytesOfCharacters(std::string_view text, std::size_t count);

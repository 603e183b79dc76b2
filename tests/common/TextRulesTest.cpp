/*
 * Runs the text-reading helpers over tables of inputs and expected results. The integer and
 * comma-field tables are parameterised suites whose labels become test names; the clamp and
 * character tables are plain loops that show the text on failure. An integer is read once, then
 * asked for a clamped value and for its low 16 bits, which part ways once the number is large.
 * Fields are pulled one by one until the reader reports its end. The last test sets valid UTF-8
 * beside bytes that are not.
 */
#include "common/TextRules.h"
#include "support/TestFiles.h"

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using std::string_literals::operator""s;

// Skips the carriage return, which kBlanksAndTabs does not: "\r\v\f 12" reads as 12 with this set,
// while "\r12" reads as 0 with the other.
constexpr std::string_view kProfileBlanks = " \t\r\v\f";

struct IntegerCase {
  const char* label;
  // A std::string, so that a zero byte can be part of the text. In "1\0009"s the escape takes
  // three octal digits and leaves the 9 as a character behind the zero byte; reading stops before
  // it and gives 1.
  std::string text;
  std::string_view skipped;
  std::int64_t value;  // clamped to the range of int
  // The number modulo 65536, as a signed value: 70000 - 65536 = 4464 and 99999 - 131072 = -31073.
  // Twenty nines are one less than a multiple of 65536, so the low bits are -1 while the clamped
  // value holds at INT_MAX.
  std::int16_t low16;
};
// GoogleTest finds this by the argument's type and prints the label instead of a dump of the
// structure.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.label; }

class LeadingIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(LeadingIntegerTest, SignAndDigitsAfterTheSkippedCharacters) {
  const IntegerCase& c = GetParam();
  const LeadingInteger n = ReadLeadingInteger(c.text, c.skipped);
  EXPECT_EQ(n.Clamped(INT_MIN, INT_MAX), c.value);
  EXPECT_EQ(n.Low16(), c.low16);
}

// The labels become part of the test names, so they have to be unique within the suite and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingIntegerTest,
    ::testing::Values(
        IntegerCase{"Digits", "05", kBlanksAndTabs, 5, 5},
        IntegerCase{"BlankThenDigit", " 7", kBlanksAndTabs, 7, 7},
        IntegerCase{"DigitThenBlank", "7 ", kBlanksAndTabs, 7, 7},
        IntegerCase{"TabsAndBlanks", "\t \t12,3", kBlanksAndTabs, 12, 12},
        IntegerCase{"Plus", "+5", kBlanksAndTabs, 5, 5},
        IntegerCase{"Minus", "-5", kBlanksAndTabs, -5, -5},
        IntegerCase{"StopsAtOtherCharacter", "12cpm", kBlanksAndTabs, 12, 12},
        IntegerCase{"NoDigits", "abc", kBlanksAndTabs, 0, 0},
        IntegerCase{"Empty", "", kBlanksAndTabs, 0, 0},
        IntegerCase{"SignAlone", "-", kBlanksAndTabs, 0, 0},
        IntegerCase{"TwoSigns", "+-5", kBlanksAndTabs, 0, 0},
        IntegerCase{"BlankAfterSign", "- 3", kBlanksAndTabs, 0, 0},
        IntegerCase{"HexIsNotRead", "0x10", kBlanksAndTabs, 0, 0},
        IntegerCase{"ZeroByteEnds", "1\0009"s, kBlanksAndTabs, 1, 1},
        // Which white space is skipped is the caller's choice.
        IntegerCase{"LineFeedIsNotABlank", "\n12", kBlanksAndTabs, 0, 0},
        IntegerCase{"CarriageReturnIsNotABlank", "\r12", kBlanksAndTabs, 0, 0},
        IntegerCase{"ProfileSkipsCarriageReturn", "\r\v\f 12", kProfileBlanks, 12, 12},
        IntegerCase{"NothingSkipped", " 12", "", 0, 0},
        // Large numbers: the magnitude saturates, the low bits wrap over every digit.
        IntegerCase{"Int16Limit", "32767", kBlanksAndTabs, 32767, 32767},
        IntegerCase{"Beyond16Bits", "70000", kBlanksAndTabs, 70000, 4464},
        IntegerCase{"NegativeBeyond16Bits", "-32769", kBlanksAndTabs, -32769, 32767},
        IntegerCase{"FiveDigitsWrapNegative", "99999", kBlanksAndTabs, 99999, -31073},
        IntegerCase{"IntMax", "2147483647", kBlanksAndTabs, INT_MAX, -1},
        IntegerCase{"IntMin", "-2147483648", kBlanksAndTabs, INT_MIN, 0},
        IntegerCase{"ManyDigitsHoldAtTheLimit", "99999999999999999999", kBlanksAndTabs, INT_MAX,
                    -1},
        IntegerCase{"ManyNegativeDigits", "-99999999999999999999", kBlanksAndTabs, INT_MIN, 1},
        IntegerCase{"LeadingZeros", "000000000000000000042", kBlanksAndTabs, 42, 42}),
    [](const auto& tc) { return std::string(tc.param.label); });

// The limits belong to the call, not to the reading: "-5" is read as -5 and raised to 0 here, and
// 99999999999, too large for an int, still lands on 32767.
TEST(LeadingIntegerClampTest, EachCallerItsOwnRange) {
  struct Case {
    const char* text;
    std::int64_t lo;
    std::int64_t hi;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"-5", 0, 32767, 0},         {"-0", 0, 32767, 0},
      {"40000", 0, 32767, 32767},  {"99999999999", 0, 32767, 32767},
      {"123", 0, 32767, 123},      {"-99999999999", INT_MIN, INT_MAX, INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadLeadingInteger(c.text, kBlanksAndTabs).Clamped(c.lo, c.hi), c.expected)
        << c.text;
  }
}

struct FieldsCase {
  const char* label;
  std::string text;
  std::vector<std::string> fields;
};
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.label; }

class CommaFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(CommaFieldsTest, NonEmptyPiecesBetweenCommas) {
  const FieldsCase& c = GetParam();
  CommaFields reader(c.text);
  std::vector<std::string> got;
  // A view handed out by the reader; the loop copies it into a string. The final check calls Next
  // again after it has returned false, which must not start over or yield an empty field.
  std::string_view field;
  while (reader.Next(field)) got.emplace_back(field);
  EXPECT_EQ(got, c.fields);
  EXPECT_FALSE(reader.Next(field)) << "a reader at its end stays there";
}

// Empty pieces are dropped, so a field's position does not tell which comma it followed: "05,,,1"
// and ",,05,1" both give 05 and 1. Nothing else is trimmed; blanks and the line end stay in the
// field.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommaFieldsTest,
    ::testing::Values(
        FieldsCase{"Plain", "05,1,12\r\n", {"05", "1", "12\r\n"}},
        FieldsCase{"RunOfCommasIsOneSeparator", "05,,,1", {"05", "1"}},
        FieldsCase{"LeadingCommasSkipped", ",,05,1", {"05", "1"}},
        FieldsCase{"TrailingCommas", "05,1,,", {"05", "1"}},
        FieldsCase{"OnlyCommas", ",,,", {}},
        FieldsCase{"Empty", "", {}},
        FieldsCase{"NoComma", "EOP\r\n", {"EOP\r\n"}},
        FieldsCase{"BlanksStayInTheField", " a , b ", {" a ", " b "}},
        FieldsCase{"ZeroByteIsOrdinary", "1\0002,3"s, {"1\0002"s, "3"}}),
    [](const auto& tc) { return std::string(tc.param.label); });

}  // namespace

TEST(ProfileCharacters, Utf8CountsCharactersAndOtherBytesCountOneEach) {
  struct Case {
    std::string text;
    bool valid;
    std::size_t characters;
    // Bytes taken up by the first two characters, or by the whole text if it has fewer. The euro
    // sign and the emoji take 3 + 4 = 7 bytes; the lone byte C3 gives 1.
    std::size_t bytesOfTwo;
  };
  // One bad byte changes the count for the whole text: the surrogate's three bytes count as three
  // characters. A hex escape swallows any hex digits that follow it, so a letter from a to f must
  // not come straight after one.
  const Case cases[] = {
      {"", true, 0, 0},
      {"ab", true, 2, 2},
      {"\xC3\xB6\xC3\xB6x", true, 3, 4},            // öö x
      {"\xE2\x82\xAC\xF0\x9F\x98\x80!", true, 3, 7},  // € 😀 !
      {"Sample \xF6", false, 8, 2},                // Latin-1 ö
      {"\xC3", false, 1, 1},                        // cut short
      {"\xC0\xAF", false, 2, 2},                    // overlong
      {"\xED\xA0\x80", false, 3, 2},                // a surrogate
      {"\xF4\x90\x80\x80", false, 4, 2},            // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << Hex(c.text);
    EXPECT_EQ(CharacterCount(c.text), c.characters) << Hex(c.text);
    EXPECT_EQ(BytesOfCharacters(c.text, 2), c.bytesOfTwo) << Hex(c.text);
  }
}

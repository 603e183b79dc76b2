/*
 * Checks the names built for output files from a date and a sequence number. Text names hold the
 * protocol number, month, day and sequence in decimal, while MultiCalc names pack a month count
 * and the day into three base-36 digits before the sequence. The two helpers behind that packing,
 * MonthCount and Base36Digit, are also tested alone. A part out of range gives an empty name.
 */
#include "output/OutputFileNames.h"

#include <ostream>

#include <gtest/gtest.h>

namespace {

struct NameCase {
  LocalTime date;
  int nSequence;
  const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.expected; }

// Noon of the day; the expected names hold no time of day.
LocalTime Day(int year, int month, int day) { return LocalTime{year, month, day, 12, 0, 0}; }

class TextFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TextFileNameTest, ProtocolMonthDaySequence) {
  const NameCase& c = GetParam();
  EXPECT_EQ(TextFileName("05", c.date, c.nSequence), c.expected);
}

// Protocol 05, month 05, day 21 and sequence 00 join to 05052100.TXT; month, day and sequence are
// padded to two digits.
INSTANTIATE_TEST_SUITE_P(
    Dates, TextFileNameTest,
    ::testing::Values(NameCase{Day(1996, 5, 21), 0, "05052100.TXT"},
                      NameCase{Day(1996, 5, 21), 1, "05052101.TXT"},
                      NameCase{Day(1996, 5, 21), 9, "05052109.TXT"},
                      NameCase{Day(1996, 5, 21), 10, "05052110.TXT"},
                      NameCase{Day(1996, 5, 21), 99, "05052199.TXT"},
                      NameCase{Day(2001, 2, 3), 0, "05020300.TXT"},
                      NameCase{Day(2024, 12, 31), 7, "05123107.TXT"},
                      // No year in the name: the same day of another year gives the same name.
                      NameCase{Day(2030, 5, 21), 0, "05052100.TXT"}));

class MultiCalcFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MultiCalcFileNameTest, MonthCountDaySequence) {
  const NameCase& c = GetParam();
  EXPECT_EQ(MultiCalcFileName(c.date, c.nSequence), c.expected);
}

// May 1996 is month 16 * 12 + 5 = 197 = 5 * 36 + 17, written 5H, and day 21 is L. Then come 01,
// the sequence in two digits and a 1, so sequence 10 gives 5HL01101.DA. Month 1 keeps its leading
// zero, as 01.
INSTANTIATE_TEST_SUITE_P(
    Dates, MultiCalcFileNameTest,
    ::testing::Values(NameCase{Day(1996, 5, 21), 0, "5HL01001.DA"},
                      NameCase{Day(1996, 5, 21), 1, "5HL01011.DA"},
                      NameCase{Day(1996, 5, 21), 9, "5HL01091.DA"},
                      NameCase{Day(1996, 5, 21), 10, "5HL01101.DA"},
                      NameCase{Day(2001, 2, 3), 0, "72301001.DA"},
                      NameCase{Day(1996, 5, 10), 0, "5HA01001.DA"},
                      NameCase{Day(1996, 5, 31), 0, "5HV01001.DA"},
                      NameCase{Day(1985, 12, 1), 0, "20101001.DA"},
                      NameCase{Day(1980, 1, 9), 99, "01901991.DA"}));

TEST(MonthCountTest, CountsFromJanuary1980WithTwoDigitYears) {
  struct Case {
    int year, month, expected;
  };
  // January 1980 counts as 1, not 0, so December 1985 is 5 * 12 + 12 = 72. The last case, 1200, is
  // still below 36 * 36 = 1296 and fits two base-36 digits.
  const Case cases[] = {
      {1980, 1, 1}, {1985, 12, 72}, {1996, 5, 197}, {1999, 12, 240}, {2000, 1, 241},
      {2001, 2, 254}, {2079, 12, 1200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonthCount(c.year, c.month), c.expected) << c.year << "-" << c.month;
  }
}

TEST(Base36DigitTest, DigitsThenCapitals) {
  EXPECT_EQ(Base36Digit(0), '0');
  EXPECT_EQ(Base36Digit(9), '9');
  EXPECT_EQ(Base36Digit(10), 'A');
  EXPECT_EQ(Base36Digit(31), 'V');
  EXPECT_EQ(Base36Digit(35), 'Z');
  // One digit covers 0 to 35; a value outside gives the null character.
  EXPECT_EQ(Base36Digit(36), '\0');
  EXPECT_EQ(Base36Digit(-1), '\0');
}

// The sequence has two digits, so it runs from 0 to 99, and 100 or -1 gives no name. The protocol
// number needs both its characters: 5 is refused where 05 is accepted.
TEST(FileNameTest, OutOfRangeGivesNoName) {
  EXPECT_EQ(TextFileName("05", Day(1996, 13, 1), 0), "");
  EXPECT_EQ(TextFileName("05", Day(1996, 5, 0), 0), "");
  EXPECT_EQ(TextFileName("05", Day(1996, 5, 32), 0), "");
  EXPECT_EQ(TextFileName("05", Day(1996, 5, 21), 100), "");
  EXPECT_EQ(TextFileName("05", Day(1996, 5, 21), -1), "");
  EXPECT_EQ(TextFileName("5", Day(1996, 5, 21), 0), "");
  EXPECT_EQ(MultiCalcFileName(Day(1996, 0, 21), 0), "");
  EXPECT_EQ(MultiCalcFileName(Day(1996, 5, 21), 100), "");
}

}  // namespace

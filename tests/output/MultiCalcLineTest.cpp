/*
 * Checks how one printed text line is split at its commas and turned into numbers. A table of
 * cases passes each line through MultiCalcLine::Read and compares the end-of-protocol flag, the
 * field count, two integers and two floats. A separate test passes a field limit and asks
 * HasFields whether enough fields were read.
 */
#include "output/MultiCalcLine.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using std::string_literals::operator""s;

// In 05,1,12,3,100,0,400 fields 3 and 4 give 12 and 3, field 5 gives value A and field 7 gives
// value B; field 6 is counted but not compared. A number whose field is absent is expected to be
// 0.
struct LineCase {
  const char* label;
  std::string line;
  bool endOfProtocol;
  int fields;  // counted up to field 7
  std::int16_t field3;
  std::int16_t field4;
  float valueA;
  float valueB;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is reported by
// its label.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class MultiCalcLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(MultiCalcLineTest, ReadsTheFieldsByTheWritersRules) {
  const LineCase& c = GetParam();
  const MultiCalcLine line = MultiCalcLine::Read(c.line);
  EXPECT_EQ(line.bEndOfProtocol, c.endOfProtocol);
  EXPECT_EQ(line.nFields, c.fields);
  EXPECT_EQ(line.nField3, c.field3);
  EXPECT_EQ(line.nField4, c.field4);
  EXPECT_FLOAT_EQ(line.fValueA, c.valueA);
  EXPECT_FLOAT_EQ(line.fValueB, c.valueB);
}

// 65547 is 65536 + 11, so its low 16 bits give 11. The word EOP counts as a field too, hence 2 for
// 05,EOP.
INSTANTIATE_TEST_SUITE_P(
    Lines, MultiCalcLineTest,
    ::testing::Values(
        LineCase{"worked example", "05,1,12,3,100,0\r\n", false, 6, 12, 3, 100.0f, 0.0f},
        LineCase{"dual with value B", "05,1,12,3,100,0,400\r\n", false, 7, 12, 3, 100.0f, 400.0f},
        LineCase{"adjacent commas count as one", "05,,1,12,,3,100,0,400\r\n", false, 7, 12, 3,
                 100.0f, 400.0f},
        LineCase{"leading commas skipped", ",,05,1,12,3,100,0\r\n", false, 6, 12, 3, 100.0f, 0.0f},
        LineCase{"missing fields", "05,1,12,3\r\n", false, 4, 12, 3, 0.0f, 0.0f},
        LineCase{"an empty line", ""s, false, 0, 0, 0, 0.0f, 0.0f},
        LineCase{"non-numeric values read as 0", "05,1,abc,x,PASS,0,n/a\r\n", false, 7, 0, 0,
                 0.0f, 0.0f},
        LineCase{"the words inf and nan are text", "05,1,2,3,inf,0,nan\r\n", false, 7, 2, 3, 0.0f,
                 0.0f},
        LineCase{"leading digits of a field are its value", "05,1,12kg,3x,1.5e2cpm,0,-2.5%\r\n",
                 false, 7, 12, 3, 150.0f, -2.5f},
        LineCase{"an integer above 32767 keeps its low 16 bits", "05,1,65547,-1,0.5,0\r\n", false,
                 6, 11, -1, 0.5f, 0.0f},
        LineCase{"the end of the protocol", "05,EOP\r\n", true, 2, 0, 0, 0.0f, 0.0f},
        LineCase{"EOP anywhere ends the protocol", "05,1,12,3,100,0,EOP\r\n", true, 7, 12, 3,
                 100.0f, 0.0f},
        LineCase{"fields after the seventh are not read", "05,1,12,3,100,0,400,7,8,9\r\n", false,
                 7, 12, 3, 100.0f, 400.0f}));

TEST(MultiCalcLine, ReadsOnlyTheFieldsAsked) {
  const MultiCalcLine line = MultiCalcLine::Read("05,1,12,3,100,0,400\r\n",
                                                 MultiCalcLine::kFieldsSingle);
  EXPECT_EQ(line.nFields, 6);
  // The limit stops reading before the 400, so value B stays 0.
  EXPECT_EQ(line.fValueB, 0.0f);
  EXPECT_TRUE(line.HasFields(MultiCalcLine::kFieldsSingle));
  EXPECT_FALSE(line.HasFields(MultiCalcLine::kFieldsDual));
  // Six fields are present, but the sixth is EOP, and HasFields refuses this line although the
  // count is reached.
  EXPECT_FALSE(MultiCalcLine::Read("05,1,12,3,100,EOP\r\n").HasFields(6));
}

}  // namespace

/*
 * Feeds counter lines to the MultiCalc writers and compares the resulting 40-byte binary records,
 * for one measured value per line (single) and for two (dual). Most tests get a writer from the
 * fixture, take the path from Begin, pass lines to WriteLine and read the file back, so parsing,
 * encoding and appending are checked together. The field tests decode a record by offset, while
 * the last test encodes a record without any file. File faults and call counts go through the
 * fixture's m_files, which the writers of one test share.
 */
#include "output/CMultiCalcOutputFile.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "output/OutputFormat.h"
#include "OutputFixture.h"

namespace {

using std::string_literals::operator""s;

// By offset: field 3 at 2 (0C 00 is 12), the value at 8 and again at 16 (00 00 C8 42 is 100.0),
// its square root at 20 (00 00 20 41 is 10.0), field 4 at 36. The second value's places at 12, 24
// and 28 hold the marker 01 00 00 FF.
constexpr const char* kSingleWorkedExample =
    "00 00 0C 00 00 00 00 00 00 00 C8 42 01 00 00 FF 00 00 C8 42 00 00 20 41 01 00 00 FF 01 00 "
    "00 FF 00 00 00 00 03 00 00 00";
// The same line with a seventh field, 400: the marker gives way to 400.0 at 12 and 24 and its root
// 20.0 at 28.
constexpr const char* kDualWorkedExample =
    "00 00 0C 00 00 00 00 00 00 00 C8 42 00 00 C8 43 00 00 C8 42 00 00 20 41 00 00 C8 43 00 00 "
    "A0 41 00 00 00 00 03 00 00 00";

// One record read back from the file, little-endian.
struct Decoded {
  std::int16_t Int16(std::size_t offset) const {
    // Going through unsigned char keeps a byte of 80 or more from being sign-extended into the
    // other half: FE FF gives 0xFFFE, which is -2.
    const auto lo = static_cast<unsigned char>(bytes[offset]);
    const auto hi = static_cast<unsigned char>(bytes[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  std::uint32_t Bits(std::size_t offset) const {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Widened before the shift, since a high byte shifted by 24 would not fit a signed int.
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return v;
  }
  float Float(std::size_t offset) const { return std::bit_cast<float>(Bits(offset)); }
  std::string bytes;
};

class MultiCalcOutputTest : public OutputFixture {};

TEST_F(MultiCalcOutputTest, WorkedExamples) {
  struct Case {
    int nFormat;
    const char* line;
    const char* record;
  };
  const Case cases[] = {
      {fmtMultiCalc, "05,1,12,3,100,0\r\n", kSingleWorkedExample},
      {fmtMultiCalcDual, "05,1,12,3,100,0,400\r\n", kDualWorkedExample},
  };
  for (const Case& c : cases) {
    auto writer = Writer(c.nFormat);
    const std::string path = Begin(*writer);
    // No header in record files, whatever the header text.
    EXPECT_TRUE(writer->WriteHeader("POWERFAIL RECOVERY\tH", path, 0));
    EXPECT_EQ(writer->WriteLine(c.line, path), LineResult::kHandled);
    // Neither the header nor this line may add bytes: the comparison below is with the whole file,
    // which must hold one record.
    EXPECT_EQ(writer->WriteLine("EOP\r\n", path), LineResult::kHandled);
    EXPECT_TRUE(BytesEqual(FromHex(c.record), ReadFileBytes(path))) << c.line;
  }
}

struct FieldCase {
  const char* label;
  bool dual;
  // A std::string, not a char pointer, because one case has zero bytes inside its line.
  std::string line;
  std::int16_t field3;
  std::int16_t field4;
  float valueA;
  float rootA;
  float valueB;  // dual only
  float rootB;   // dual only
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.label; }

class MultiCalcFieldTest : public MultiCalcOutputTest,
                           public ::testing::WithParamInterface<FieldCase> {};

TEST_P(MultiCalcFieldTest, FieldsReachTheirOffsets) {
  const FieldCase& c = GetParam();
  auto writer = Writer(c.dual ? fmtMultiCalcDual : fmtMultiCalc);
  const std::string path = Begin(*writer);
  ASSERT_EQ(writer->WriteLine(c.line, path), LineResult::kHandled);
  const Decoded r{ReadFileBytes(path)};
  // Stops the test here on a short file, because the offset reads below do not check their range.
  ASSERT_EQ(r.bytes.size(), 40u);

  for (std::size_t offset : {0u, 4u, 6u, 32u, 34u, 38u}) EXPECT_EQ(r.Int16(offset), 0) << offset;
  EXPECT_EQ(r.Int16(2), c.field3);
  EXPECT_EQ(r.Int16(36), c.field4);
  // Values are compared as bits because -0.0f == 0.0f is true for floats. MinusZero needs the
  // difference: its value keeps the sign bit, its root does not.
  EXPECT_EQ(r.Bits(8), std::bit_cast<std::uint32_t>(c.valueA));
  EXPECT_EQ(r.Bits(16), std::bit_cast<std::uint32_t>(c.valueA));
  EXPECT_EQ(r.Bits(20), std::bit_cast<std::uint32_t>(c.rootA));
  if (c.dual) {
    EXPECT_EQ(r.Bits(12), std::bit_cast<std::uint32_t>(c.valueB));
    EXPECT_EQ(r.Bits(24), std::bit_cast<std::uint32_t>(c.valueB));
    EXPECT_EQ(r.Bits(28), std::bit_cast<std::uint32_t>(c.rootB));
  } else {
    for (std::size_t offset : {12u, 24u, 28u}) {
      EXPECT_EQ(r.Bits(offset), MultiCalcRecord::kMissingValueBits) << offset;
    }
  }
}

// Fields are counted without the empty ones, so leading and doubled commas shift nothing. Integers
// keep their low 16 bits: 70000 - 65536 = 4464, and 99999 - 131072 = -31073. A negative value is
// stored as it is with a root of 0. In ZeroByteEndsTheNumber the literal is split after each \0,
// as "\05" would be one octal character, and the s suffix keeps what follows the zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Lines, MultiCalcFieldTest,
    ::testing::Values(
        FieldCase{"AdjacentCommas", false, "05,,1,12,3,100,0\r\n", 12, 3, 100.0f, 10.0f, 0, 0},
        FieldCase{"LeadingCommas", false, ",,05,1,12,3,100,0", 12, 3, 100.0f, 10.0f, 0, 0},
        FieldCase{"NegativeValue", false, "05,1,12,3,-4.5,0\r\n", 12, 3, -4.5f, 0.0f, 0, 0},
        FieldCase{"ZeroValue", false, "05,1,12,3,0,0\r\n", 12, 3, 0.0f, 0.0f, 0, 0},
        // The square root of -0.0 is -0.0 (bytes 00 00 00 80); the record holds 0.0.
        FieldCase{"MinusZero", false, "05,1,12,3,-0,0\r\n", 12, 3, -0.0f, 0.0f, 0, 0},
        FieldCase{"NotNumeric", false, "05,1,abc,x3,kBq,0\r\n", 0, 0, 0.0f, 0.0f, 0, 0},
        FieldCase{"Low16Bits", false, "05,1,70000,-1,100,0", 4464, -1, 100.0f, 10.0f, 0, 0},
        FieldCase{"LargeNegative", false, "05,1,-32769,99999,1,0", 32767, -31073, 1.0f, 1.0f,
                  0, 0},
        FieldCase{"SeventhFieldIgnored", false, "05,1,12,3,2.25,0,400\r\n", 12, 3, 2.25f, 1.5f,
                  0, 0},
        FieldCase{"BlanksSignsExponent", false, "05,1, +12,\t-3,  1.5e2,0", 12, -3, 150.0f,
                  std::sqrt(150.0f), 0, 0},
        FieldCase{"TrailingText", false, "05,1,12cpm,3 x,16.0kBq,0", 12, 3, 16.0f, 4.0f, 0, 0},
        // Integers skip only blanks and tabs, values every kind of white space.
        FieldCase{"LineEndsBeforeNumbers", false, "05,1,\r\n12,\n3,\r\n 2.25,0", 0, 0, 2.25f,
                  1.5f, 0, 0},
        FieldCase{"InfAndNanAreText", true, "05,1,12,3,inf,0,NaN", 12, 3, 0.0f, 0.0f, 0.0f, 0.0f},
        FieldCase{"PointBeginsAValue", false, "05,1,12,3,-.25e2,0", 12, 3, -25.0f, 0.0f, 0, 0},
        FieldCase{"RoundedToSingle", false, "05,1,1,1,0.1,0", 1, 1, 0.1f, std::sqrt(0.1f), 0, 0},
        FieldCase{"ZeroByteEndsTheNumber", false, "05,1,1\0" "9,1,2\0" "5,0"s, 1, 1, 2.0f,
                  std::sqrt(2.0f), 0, 0},
        FieldCase{"DualValues", true, "05,1,12,3,100,0,400\r\n", 12, 3, 100.0f, 10.0f, 400.0f,
                  20.0f},
        FieldCase{"DualNegativeB", true, "05,1,12,3,100,0,-9\r\n", 12, 3, 100.0f, 10.0f, -9.0f,
                  0.0f},
        FieldCase{"DualMinusZeroB", true, "05,1,12,3,100,0,-0.0\r\n", 12, 3, 100.0f, 10.0f,
                  -0.0f, 0.0f},
        FieldCase{"DualZeroB", true, "05,1,12,3,100,0,0,7,8", 12, 3, 100.0f, 10.0f, 0.0f,
                  0.0f},
        FieldCase{"DualFractions", true, "05,1,12,3,2.5,0,6.25\r\n", 12, 3, 2.5f,
                  std::sqrt(2.5f), 6.25f, 2.5f}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(MultiCalcOutputTest, MissingFieldsGiveConvertErrorAndWriteNothing) {
  struct Case {
    bool dual;
    std::string line;
  };
  // The single format needs six non-empty fields although the sixth is not stored, the dual format
  // seven. "05,1,12,3,,,100" has only five, and a comma at the end begins no further field.
  const Case cases[] = {
      {false, "05,1,12,3,100"}, {false, "05,1,12,3,,,100\r\n"}, {false, ""},
      {false, ",,,,,,,"},       {false, "\r\n"},                {true, "05,1,12,3,100,0\r\n"},
      {true, "05,1,12,3,100,0,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.line));
    auto writer = Writer(c.dual ? fmtMultiCalcDual : fmtMultiCalc);
    const std::string path = Begin(*writer);
    EXPECT_EQ(writer->WriteLine(c.line, path), LineResult::kConvertError);
    EXPECT_EQ(ReadFileBytes(path), "");
  }
}

TEST_F(MultiCalcOutputTest, RejectedLineLeavesNothingInTheNextRecord) {
  auto writer = Writer(fmtMultiCalcDual);
  const std::string path = Begin(*writer);
  // Fields 3 to 5 are read before the seventh turns out to be missing.
  EXPECT_EQ(writer->WriteLine("05,1,999,888,777,0\r\n", path), LineResult::kConvertError);
  // The same writer goes on after the rejection, so the file must hold this one record, with
  // nothing of 999, 888 or 777 in it.
  EXPECT_EQ(writer->WriteLine("05,1,12,3,100,0,400\r\n", path), LineResult::kHandled);
  EXPECT_TRUE(BytesEqual(FromHex(kDualWorkedExample), ReadFileBytes(path)));
}

TEST_F(MultiCalcOutputTest, EndOfProtocolLineWritesNothingAndOpensNothing) {
  const std::string missing = DataDir() + "05/none.DA";
  // EOP counts anywhere in the line, even as the seventh field of a line that would otherwise make
  // a record.
  for (const char* line : {"EOP\r\n", "05,1,12,3,100,0,EOP\r\n", "xxEOPxx", "EOP"}) {
    auto writer = Writer(fmtMultiCalc);
    EXPECT_EQ(writer->WriteLine(line, missing), LineResult::kHandled) << line;
  }
  EXPECT_EQ(m_files.opens, 0);
}

TEST_F(MultiCalcOutputTest, FileErrorsGiveOutputErrorAndKeepWholeRecords) {
  struct Case {
    const char* label;
    // Pointers to members let one loop drive all four faults: failAt is the setting, count the
    // matching call counter.
    int FaultyFileSystem::*failAt;
    const int FaultyFileSystem::*count;
    // After a failed sync or close the bytes are already in the file, so kOutputError does not
    // mean that the record is absent.
    bool recordStays;
  };
  const Case cases[] = {
      {"Open", &FaultyFileSystem::failOpenAt, &FaultyFileSystem::opens, false},
      {"Write", &FaultyFileSystem::failWriteAt, &FaultyFileSystem::writes, false},
      {"Sync", &FaultyFileSystem::failSyncAt, &FaultyFileSystem::syncs, true},
      {"Close", &FaultyFileSystem::failCloseAt, &FaultyFileSystem::closes, true},
  };
  const std::string record = FromHex(kSingleWorkedExample);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto writer = Writer(fmtMultiCalc);
    const std::string path = Begin(*writer);
    EXPECT_EQ(writer->WriteLine("05,1,12,3,100,0\r\n", path), LineResult::kHandled);
    // Aims at the next call of this kind, counted from now because creating the file and the first
    // line have used some already. The setting needs no reset: the counter has passed it when the
    // third line is written.
    m_files.*(c.failAt) = m_files.*(c.count) + 1;
    EXPECT_EQ(writer->WriteLine("05,1,12,3,100,0\r\n", path), LineResult::kOutputError);
    EXPECT_EQ(writer->WriteLine("05,1,12,3,100,0\r\n", path), LineResult::kHandled);
    const std::string bytes = ReadFileBytes(path);
    // A partial record left behind would shift each later one off its 40-byte boundary.
    EXPECT_EQ(bytes.size() % MultiCalcRecord::kSize, 0u);
    // Three lines were offered: three records stay after a sync or close fault, two after an open
    // or write fault.
    EXPECT_TRUE(BytesEqual(c.recordStays ? record + record + record : record + record, bytes));
  }
  auto writer = Writer(fmtMultiCalc);
  // No fault is set for this call: the path was not made by Begin, and a data line for it must be
  // reported, unlike the EOP lines above.
  EXPECT_EQ(writer->WriteLine("05,1,12,3,100,0\r\n", DataDir() + "05/none.DA"), LineResult::kOutputError);
}

TEST(MultiCalcRecordTest, EncodesLittleEndianWithTheMarker) {
  MultiCalcRecord record;
  record.nField3 = -2;
  record.nField4 = 0x1234;
  record.fValueA = -1.0f;
  record.fValueB = MultiCalcRecord::MissingValue();
  record.fValueA2 = 0.5f;
  record.fRootA = 2.0f;
  record.fValueB2 = 3.0f;
  // Encode keeps the sign of -0.0 (00 00 00 80), so the plain 0.0 roots in the files must be
  // settled before it is called.
  record.fRootB = -0.0f;
  const auto bytes = record.Encode();
  const std::string actual(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_TRUE(BytesEqual(FromHex("00 00 FE FF 00 00 00 00 00 00 80 BF 01 00 00 FF"
                                 "00 00 00 3F 00 00 00 40 00 00 40 40 00 00 00 80"
                                 "00 00 00 00 34 12 00 00"),
                         actual));
  // The marker is an ordinary finite number, not a NaN. This comparison allows a few units in the
  // last place; the exact pattern is checked by the bytes at offset 12 above.
  EXPECT_FLOAT_EQ(MultiCalcRecord::MissingValue(), -1.7014120e38f);
}

}  // namespace

/*
 * Checks the binary record format: decoding a byte string into records, encoding a record back,
 * and showing it as six table columns. Decode cuts its input into records of one fixed size,
 * counts the bytes left over in nPartialBytes and lists in oddRecords the indexes of records that
 * do not fit the format.
 */
#include "output/MultiCalcRecords.h"

#include <string>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace {

const std::string kSingle = WorkedMultiCalcRecord();
const std::string kDual = WorkedMultiCalcDualRecord();

using Row = std::array<std::string, 6>;

TEST(MultiCalcRecords, DecodesTheWorkedExamplesIntoTheTable) {
  const MultiCalcRecords single = MultiCalcRecords::Decode(kSingle);
  // A wrong count ends the test here, because records[0] is read next.
  ASSERT_EQ(single.records.size(), 1u);
  // The fourth column is the root of the third, 10 for 100; a single record leaves the last two
  // columns empty.
  EXPECT_EQ(MultiCalcColumnTexts(single.records[0]), (Row{"12", "3", "100", "10", "", ""}));
  EXPECT_FALSE(single.IsDual());

  const MultiCalcRecords dual = MultiCalcRecords::Decode(kDual);
  ASSERT_EQ(dual.records.size(), 1u);
  EXPECT_EQ(MultiCalcColumnTexts(dual.records[0]), (Row{"12", "3", "100", "10", "400", "20"}));
  EXPECT_TRUE(dual.IsDual());
  EXPECT_TRUE(dual.oddRecords.empty());
  EXPECT_EQ(dual.nPartialBytes, 0u);
}

TEST(MultiCalcRecords, EncodeAndDecodeAgree) {
  MultiCalcRecord record;
  record.nField3 = -7;
  record.nField4 = 32767;
  record.fValueA = record.fValueA2 = -0.125f;
  record.fRootA = 0.0f;
  record.fValueB = record.fValueB2 = 1.0e-30f;
  record.fRootB = 1.0e-15f;
  const auto bytes = record.Encode();
  const MultiCalcRecord back = MultiCalcRecord::Decode(bytes.data());
  // The test sets eight fields and the table has six columns, so the bytes are compared as well.
  EXPECT_EQ(back.Encode(), bytes);
  EXPECT_EQ(MultiCalcColumnTexts(back),
            (Row{"-7", "32767", "-0.125", "0", "1e-30", "1e-15"}));
}

TEST(MultiCalcRecords, ACutFileKeepsItsWholeRecordsAndTellsTheRest) {
  const MultiCalcRecords cut = MultiCalcRecords::Decode(kDual + kSingle + kDual.substr(0, 13));
  EXPECT_EQ(cut.records.size(), 2u);
  EXPECT_EQ(cut.nPartialBytes, 13u);
  EXPECT_TRUE(MultiCalcRecords::Decode("").records.empty());
  EXPECT_EQ(MultiCalcRecords::Decode(kSingle.substr(0, 39)).nPartialBytes, 39u);
}

// Bytes shifted by a lost part of a record no longer read as records of the format.
TEST(MultiCalcRecords, TellsRecordsThatAreNotOfTheFormat) {
  // Dropping two bytes in front and adding two behind keeps the length at two whole records, so
  // both are decoded, but each starts two bytes late and is listed as odd.
  const MultiCalcRecords shifted = MultiCalcRecords::Decode(kSingle.substr(2) + kSingle + "xx");
  ASSERT_EQ(shifted.records.size(), 2u);
  EXPECT_EQ(shifted.oddRecords, (std::vector<std::size_t>{0, 1}));
}

}  // namespace

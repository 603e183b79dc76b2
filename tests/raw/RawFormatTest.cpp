/*
 * Checks the raw archive's byte format from both sides, encoding and decoding. Known bytes and
 * known check values pin the encoder, so the decoder can then be tested on files built with that
 * same encoder. Those files are cut at each length or altered one byte at a time, and the decoder
 * must keep the whole records before the damage and count the rest as torn.
 */
#include "raw/RawFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace {

// Leaves kind at the record's default; the comparison with an explicit kRead record below holds
// only while that default is kRead.
raw::RawRecord Read(std::int64_t ms, std::string bytes, std::uint8_t flags = 0) {
  raw::RawRecord record;
  record.ms = ms;
  record.bytes = std::move(bytes);
  record.flags = flags;
  return record;
}

// The worked example of the layout's page, byte for byte.
TEST(RawFormat, HeaderAndARecordAreTheDocumentedBytes) {
  EXPECT_TRUE(BytesEqual(FromHex("51 52 41 57 0D 0A 1A 0A 01 00 0C 00 62 AF 13 58"), raw::EncodeHeader()));
  // The first two bytes are the payload's length, 8, low byte first; the time is stored low byte
  // first as well.
  EXPECT_TRUE(BytesEqual(FromHex("08 00 01 00 23 B1 82 AD A2 01 00 00 30 35 2C 45 4F 50 0D 0A 33 54 4D 7E"),
                         raw::EncodeRecord(Read(1798207353123, "05,EOP\r\n"))));
}

// Long payloads take the check's wide path: their check is still the CRC-32 of the record's
// head and payload (values from an independent implementation).
TEST(RawFormat, ALongRecordsCheckIsTheCrc32OfItsHeadAndPayload) {
  struct Case {
    std::size_t size;
    const char* check;
  };
  const Case cases[] = {{300, "E8 47 12 83"}, {raw::kMaxPayload, "80 82 D0 D2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string payload(c.size, '\0');
    // The step 7 is odd, so 256 bytes in a row hold each byte value once: 3, 10, 17 and so on, 255
    // at i = 36, then 6.
    for (std::size_t i = 0; i < c.size; ++i) payload[i] = static_cast<char>((i * 7 + 3) % 256);
    const std::string record = raw::EncodeRecord(Read(1798207353123, payload));
    ASSERT_EQ(record.size(), raw::kRecordHead + c.size + raw::kRecordCheck);
    EXPECT_TRUE(BytesEqual(FromHex(c.check), record.substr(record.size() - raw::kRecordCheck)));
    EXPECT_EQ(raw::EncodeRecord(raw::RawKind::kRead, 0, 1798207353123, payload), record)
        << "the record from its parts is the same bytes";
  }
}

// A file cut at every length reads as its header and the records that are whole before the
// cut; everything after them is the torn tail.
TEST(RawFormat, AFileCutAnywhereKeepsItsWholeRecords) {
  // The third record has a time before 1970 and a NUL in its payload; the explicit length 3 keeps
  // the NUL from ending the string.
  const std::vector<raw::RawRecord> records = {Read(1000, "05,1,001,1,100,2\r\n"), raw::ErrorRecord(1001, 0x0004),
                                               Read(-5, std::string("\xFF\x00\r", 3), raw::kFlagErrorWithRead)};
  std::string file = raw::EncodeHeader();
  std::vector<std::size_t> ends;
  for (const raw::RawRecord& record : records) {
    file += raw::EncodeRecord(record);
    ends.push_back(file.size());
  }
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    const raw::RawContent content = raw::Decode(std::string_view(file).substr(0, cut));
    EXPECT_EQ(content.bArchive, cut >= raw::kHeaderSize) << cut;
    // The first record ends at 16 + 12 + 18 + 4 = 50, so a cut at 49 leaves no whole record and 33
    // torn bytes, while a cut at 50 leaves one and none.
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    ASSERT_EQ(content.records.size(), content.bArchive ? whole : 0u) << cut;
    for (std::size_t i = 0; i < content.records.size(); ++i) {
      EXPECT_EQ(content.records[i].bytes, records[i].bytes) << cut;
      EXPECT_EQ(content.records[i].ms, records[i].ms) << cut;
      EXPECT_EQ(content.records[i].kind, records[i].kind) << cut;
      EXPECT_EQ(content.records[i].flags, records[i].flags) << cut;
    }
    EXPECT_EQ(content.nWholeBytes + content.nTornBytes, cut) << cut;
    if (content.bArchive) {
      EXPECT_EQ(content.nWholeBytes, whole == 0 ? raw::kHeaderSize : ends[whole - 1]) << cut;
    }
  }
}

// A changed byte anywhere in a record ends the archive before that record.
TEST(RawFormat, AChangedByteEndsTheArchiveBeforeItsRecord) {
  const std::string first = raw::EncodeRecord(Read(1000, "05,1,001\r\n"));
  const std::string second = raw::EncodeRecord(Read(2000, "05,EOP\r\n"));
  const std::string file = raw::EncodeHeader() + first + second;
  for (std::size_t at = raw::kHeaderSize + first.size(); at < file.size(); ++at) {
    std::string changed = file;
    // Flipping one bit guarantees a different byte, whether it falls in the length, time, payload
    // or check.
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    const raw::RawContent content = raw::Decode(changed);
    ASSERT_EQ(content.records.size(), 1u) << at;
    EXPECT_EQ(content.nTornBytes, second.size()) << at;
  }
  std::string header = file;
  header[3] = 'X';
  EXPECT_FALSE(raw::Decode(header).bArchive);
}

TEST(RawFormat, DayNamesAreTheUtcDay) {
  const struct {
    std::int64_t ms;
    // The middle pair straddles midnight by one millisecond. For -1 the division must round down,
    // since truncating towards zero would give 19700101.
    const char* name;
  } cases[] = {{0, "19700101"}, {1766707199999, "20251225"}, {1766707200000, "20251226"}, {-1, "19691231"}};
  for (const auto& c : cases) {
    EXPECT_EQ(raw::DayName(c.ms), c.name) << c.ms;
    std::int64_t day = 0;
    ASSERT_TRUE(raw::DayOfFileName(std::string(c.name) + ".QRW", day));
    EXPECT_EQ(day, raw::DayOf(c.ms));
  }
  std::int64_t day = 0;
  for (const char* other : {"20251225.TXT", "2025122.QRW", "20251325.QRW", "2025122X.QRW", "20251225.QRW.tmp"}) {
    EXPECT_FALSE(raw::DayOfFileName(other, day)) << other;
  }
}

}  // namespace

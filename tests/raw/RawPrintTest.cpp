/*
 * Checks the text that raw::PrintText makes of archive records, and the times that raw::ParseTime
 * reads back in. The print tests build their records with Rec and pass them to Print, which hands
 * PrintText the zone of a FakeAuditClock. ParseTime gets no zone argument, so its test sets TZ for
 * the process and removes it again at the end.
 */
#include "raw/RawPrint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"
#include "support/FakeAuditClock.h"

namespace {

constexpr std::int64_t kAt = 1798207353123;  // 2026-12-25T14:02:33.123Z, 15:02:33.123+01:00

raw::RawRecord Rec(raw::RawKind kind, std::int64_t ms, std::string bytes = {}, std::uint8_t flags = 0) {
  raw::RawRecord record;
  record.kind = kind;
  record.ms = ms;
  record.bytes = std::move(bytes);
  record.flags = flags;
  return record;
}

std::string Print(const std::vector<raw::RawRecord>& records, raw::PrintOptions options = {}) {
  raw::RawContent content;
  content.bArchive = true;
  content.records = records;
  const FakeAuditClock zone;
  return raw::PrintText(content, options, zone);
}

// Lines are cut at their line feed and take the time of the read that brought it; an error word
// stands behind the byte it damaged, or where it came when it came on its own.
TEST(RawPrint, EachLineWithItsTimeItsErrorsAndItsControlBytes) {
  // In the first case the line feed comes with the read at kAt + 40, so the whole line shows
  // 33.163 although its first bytes came at 33.123. The part line behind it is still printed, with
  // the time of its own read.
  const struct {
    const char* what;
    // A read with kFlagErrorWithRead has its error record right behind it, and the word is printed
    // after that read's last byte. The control byte case passes a length of 9 because the zero
    // byte would otherwise end the string.
    std::vector<raw::RawRecord> records;
    // The escaped \\r\\n shows the bytes received; the real \n after it ends the printed line.
    std::string expected;
  } cases[] = {
      {"a line in two reads",
       {Rec(raw::RawKind::kRead, kAt, "05,1,0"), Rec(raw::RawKind::kRead, kAt + 40, "01\r\n05,E")},
       "2026-12-25T15:02:33.163+01:00 05,1,001\\r\\n\n2026-12-25T15:02:33.163+01:00 05,E\n"},
      {"an error with the read, behind its byte",
       {Rec(raw::RawKind::kRead, kAt, "05,9", raw::kFlagErrorWithRead), raw::ErrorRecord(kAt, CE_RXPARITY | CE_FRAME),
        Rec(raw::RawKind::kRead, kAt + 1, "9\r\n")},
       "2026-12-25T15:02:33.124+01:00 05,9 [error 0x000c parity framing]9\\r\\n\n"},
      {"a damaged line feed keeps its error on its line",
       {Rec(raw::RawKind::kRead, kAt, "05\n", raw::kFlagErrorWithRead), raw::ErrorRecord(kAt, CE_BREAK)},
       "2026-12-25T15:02:33.123+01:00 05\\n [error 0x0010 break]\n"},
      {"an error on its own",
       {Rec(raw::RawKind::kRead, kAt, "05\r\n"), raw::ErrorRecord(kAt + 5, CE_OVERRUN)},
       "2026-12-25T15:02:33.123+01:00 05\\r\\n\n2026-12-25T15:02:33.128+01:00 [error 0x0002 overrun]\n"},
      {"control bytes, the backslash and bytes above 126",
       {Rec(raw::RawKind::kRead, kAt, std::string("\x02" "a\\b\t\xFF\x00\x7F\n", 9))},
       "2026-12-25T15:02:33.123+01:00 \\x02a\\\\b\\t\\xff\\x00\\x7f\\n\n"},
      {"the port's steps cut a part line",
       {Rec(raw::RawKind::kOpened, kAt, "/dev/ttyUSB0"), Rec(raw::RawKind::kRead, kAt + 1, "05,1"),
        Rec(raw::RawKind::kLost, kAt + 2), Rec(raw::RawKind::kClosed, kAt + 3)},
       "2026-12-25T15:02:33.123+01:00 -- port opened /dev/ttyUSB0\n2026-12-25T15:02:33.124+01:00 05,1\n"
       "2026-12-25T15:02:33.125+01:00 -- device lost\n2026-12-25T15:02:33.126+01:00 -- port closed\n"},
      {"summer time has its own offset",
       {Rec(raw::RawKind::kRead, FakeAuditClock::kSummerStart, "x\n")},
       "2026-03-29T03:00:00.000+02:00 x\\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Print(c.records), c.expected) << c.what;
}

TEST(RawPrint, HexAndTheTimeWindow) {
  const std::vector<raw::RawRecord> records = {Rec(raw::RawKind::kRead, kAt, "A\r\n"),
                                               Rec(raw::RawKind::kRead, kAt + 1000, "B\r\n"),
                                               Rec(raw::RawKind::kRead, kAt + 2000, "C\r\n")};
  raw::PrintOptions hex;
  hex.bHex = true;
  // The lower bound is inclusive: B, at exactly this time, is printed.
  hex.fromMs = kAt + 1000;
  EXPECT_EQ(Print(records, hex), "2026-12-25T15:02:34.123+01:00 42 0d 0a\n2026-12-25T15:02:35.123+01:00 43 0d 0a\n");
  raw::PrintOptions window;
  window.fromMs = kAt + 500;
  // The upper bound is inclusive too: B stays, while A is 500 ms too early and C 1000 ms too late.
  window.toMs = kAt + 1000;
  EXPECT_EQ(Print(records, window), "2026-12-25T15:02:34.123+01:00 B\\r\\n\n");
}

TEST(RawPrint, TimesReadAsIso8601) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // Without an offset the text is local time, here Berlin. Parts left out count as zero: 14:02Z
  // lacks 33.123 s, hence kAt - 33123. The bare date is local midnight, 23:00Z of the day before,
  // hence the further 3600000.
  const struct {
    const char* text;
    std::int64_t ms;
  } good[] = {{"2026-12-25T14:02:33.123Z", kAt},          {"2026-12-25T15:02:33.123+01:00", kAt},
              {"2026-12-25T09:32:33.123-0430", kAt},      {"2026-12-25T15:02:33.123", kAt},
              {"2026-12-25T14:02Z", kAt - 33123},         {"2026-12-25", kAt - (14 * 3600 + 2 * 60 + 33) * 1000 - 123 - 3600000}};
  for (const auto& c : good) {
    std::int64_t ms = 0;
    ASSERT_TRUE(raw::ParseTime(c.text, ms)) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
  // Refused are an empty text, a T without a time, month 13, hour 24, a one-digit fraction and a
  // one-digit offset.
  for (const char* bad : {"", "2026-12-25T", "2026-13-01", "2026-12-25T24:00", "2026-12-25T14:02:33.1", "yesterday",
                          "2026-12-25T14:02+1"}) {
    std::int64_t ms = 0;
    EXPECT_FALSE(raw::ParseTime(bad, ms)) << bad;
  }
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace

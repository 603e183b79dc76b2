#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The raw archive RAW/YYYYMMDD.QRW: what the serial line delivered, read by read, with the
// time of each read, the error words the device reported, and the port's opening, closing and
// loss. One file per UTC day. All numbers are little-endian.
//
// Header (16 bytes):
//   0  8  magic "QRAW\r\n\x1a\n"
//   8  2  version (1)
//  10  2  bytes of a record's head (12)
//  12  4  CRC-32 (zlib) of bytes 0..11
//
// Record (16 + N bytes):
//   0  2  N, bytes of the payload (at most kMaxPayload)
//   2  1  kind (RawKind)
//   3  1  flags (kFlagErrorWithRead)
//   4  8  arrival time, milliseconds since 1970-01-01T00:00:00Z (signed)
//  12  N  payload: the bytes read (kRead), the error word (kError, 2 bytes), the device path
//         (kOpened), nothing (kClosed, kLost)
// 12+N 4  CRC-32 (zlib) of bytes 0..12+N-1
//
// The first record that is short or does not check ends the archive: what follows it is a
// torn tail (a power cut in mid-write) and is cut off before the file is written again.
namespace raw {

inline constexpr char kMagic[8] = {'Q', 'R', 'A', 'W', '\r', '\n', '\x1a', '\n'};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kRecordHead = 12;
inline constexpr std::size_t kRecordCheck = 4;
inline constexpr std::size_t kMaxPayload = 4096;

enum class RawKind : std::uint8_t {
  kRead = 1,    // the bytes of one read, exactly as read
  kError = 2,   // an error word the device reported (reading it cleared it)
  kOpened = 3,  // the port was opened
  kClosed = 4,  // the port was closed
  kLost = 5,    // the device went away while open
};
// kRead: the device reported an error together with this read; the damaged byte is the last.
inline constexpr std::uint8_t kFlagErrorWithRead = 0x01;

struct RawRecord {
  RawKind kind = RawKind::kRead;
  std::uint8_t flags = 0;
  std::int64_t ms = 0;
  std::string bytes;
  // The error word of a kError record.
  [[nodiscard]] std::uint16_t ErrorWord() const;
};

struct RawContent {
  bool bArchive = false;       // the header is whole and ours
  std::vector<RawRecord> records;
  std::size_t nWholeBytes = 0;  // the header and the whole records
  std::size_t nTornBytes = 0;   // what follows them
};

[[nodiscard]] std::string EncodeHeader();
// The payload is cut to kMaxPayload bytes; a longer read is the caller's to split.
[[nodiscard]] std::string EncodeRecord(const RawRecord& record);
// The same record from its parts, its payload read where it lies (one allocation, no copy of
// a RawRecord's own).
[[nodiscard]] std::string EncodeRecord(RawKind kind, std::uint8_t flags, std::int64_t ms,
                                       std::string_view payload);
[[nodiscard]] RawRecord ErrorRecord(std::int64_t ms, std::uint16_t errorWord);
[[nodiscard]] RawContent Decode(std::string_view bytes);

// "20261225" for the UTC day of `ms`.
[[nodiscard]] std::string DayName(std::int64_t ms);
// The UTC day number (days since 1970-01-01) of "YYYYMMDD.QRW", or false for another name.
[[nodiscard]] bool DayOfFileName(std::string_view name, std::int64_t& day);
[[nodiscard]] std::int64_t DayOf(std::int64_t ms);

}  // namespace raw

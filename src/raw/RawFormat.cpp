/*
 * Converts between records in memory and the bytes of an archive file, and between times, UTC day
 * numbers and file names. The encoders close the header and each record with a CRC over what
 * precedes it; Decode checks the same layout and stops at the first record that fails, reporting
 * where the whole part ends so that a caller can cut the file there.
 */
#include "raw/RawFormat.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace raw {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;

void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The caller must have checked that `bytes` bytes lie at `at`. Going through unsigned char keeps a
// byte of 0x80 or more from spreading its sign over the higher bits.
std::uint64_t GetLe(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])} << (8 * i);
  }
  return value;
}

std::uint32_t Crc(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// Has to follow RawKind: Decode ends the archive at a record whose kind is refused here.
bool KnownKind(std::uint8_t kind) { return kind >= 1 && kind <= 5; }

}  // namespace

std::uint16_t RawRecord::ErrorWord() const {
  if (bytes.size() < 2) return 0;
  return static_cast<std::uint16_t>(GetLe(bytes, 0, 2));
}

std::string EncodeHeader() {
  std::string out(kMagic, sizeof kMagic);
  PutLe(out, kVersion, 2);
  PutLe(out, kRecordHead, 2);
  PutLe(out, Crc(out), 4);
  return out;
}

std::string EncodeRecord(const RawRecord& record) {
  return EncodeRecord(record.kind, record.flags, record.ms, record.bytes);
}

std::string EncodeRecord(RawKind kind, std::uint8_t flags, std::int64_t ms,
                         std::string_view payload) {
  const std::size_t n = std::min(payload.size(), kMaxPayload);
  // Sized once for head, payload and check, 18 bytes for a 2-byte payload; `put` writes through a
  // bare pointer, so the fields below must add up to exactly this.
  std::string out(kRecordHead + n + kRecordCheck, '\0');
  char* at = out.data();
  const auto put = [&at](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(n, 2);
  *at++ = static_cast<char>(kind);
  *at++ = static_cast<char>(flags);
  put(static_cast<std::uint64_t>(ms), 8);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(at, payload.data(), n);
  at += n;
  put(Crc(std::string_view(out.data(), kRecordHead + n)), 4);
  return out;
}

RawRecord ErrorRecord(std::int64_t ms, std::uint16_t errorWord) {
  RawRecord record;
  record.kind = RawKind::kError;
  record.ms = ms;
  PutLe(record.bytes, errorWord, 2);
  return record;
}

RawContent Decode(std::string_view bytes) {
  RawContent content;
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      GetLe(bytes, 8, 2) != kVersion || GetLe(bytes, 10, 2) != kRecordHead ||
      GetLe(bytes, 12, 4) != Crc(bytes.substr(0, 12))) {
    content.nTornBytes = bytes.size();
    return content;
  }
  content.bArchive = true;
  std::size_t at = kHeaderSize;
  // The unsigned subtraction cannot wrap: `at` moves only past a record whose full length was
  // found to fit.
  while (bytes.size() - at >= kRecordHead + kRecordCheck) {
    const std::size_t n = GetLe(bytes, at, 2);
    const auto kind = static_cast<std::uint8_t>(bytes[at + 2]);
    if (n > kMaxPayload || !KnownKind(kind) || bytes.size() - at < kRecordHead + n + kRecordCheck) break;
    if (GetLe(bytes, at + kRecordHead + n, 4) != Crc(bytes.substr(at, kRecordHead + n))) break;
    RawRecord record;
    record.kind = static_cast<RawKind>(kind);
    record.flags = static_cast<std::uint8_t>(bytes[at + 3]);
    record.ms = static_cast<std::int64_t>(GetLe(bytes, at + 4, 8));
    record.bytes.assign(bytes.substr(at + kRecordHead, n));
    content.records.push_back(std::move(record));
    at += kRecordHead + n + kRecordCheck;
  }
  content.nWholeBytes = at;
  content.nTornBytes = bytes.size() - at;
  return content;
}

std::int64_t DayOf(std::int64_t ms) {
  // Rounds down before 1970 too, where plain division would round towards zero: -1 gives day -1,
  // -86400000 also -1, and -86400001 gives -2.
  return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
}

std::string DayName(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(DayOf(ms) * 86400);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char name[40];
  std::snprintf(name, sizeof name, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return name;
}

bool DayOfFileName(std::string_view name, std::int64_t& day) {
  if (name.size() != 12 || name.substr(8) != ".QRW") return false;
  // Checked first because std::stoi throws on text that has no number.
  for (std::size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  std::tm tm{};
  tm.tm_year = std::stoi(std::string(name.substr(0, 4))) - 1900;
  tm.tm_mon = std::stoi(std::string(name.substr(4, 2))) - 1;
  tm.tm_mday = std::stoi(std::string(name.substr(6, 2)));
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return false;
  // timegm reads the fields as UTC midnight, so the division is exact: "19700102.QRW" gives day 1.
  day = static_cast<std::int64_t>(timegm(&tm)) / 86400;
  return true;
}

}  // namespace raw

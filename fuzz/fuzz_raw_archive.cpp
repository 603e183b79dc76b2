// The raw archive as it is read back: any bytes decode without harm into the header and the
// records that are whole, and those encode again into exactly the bytes they were read from;
// the printed form of any archive is made without harm.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "audit/AuditClock.h"
#include "raw/RawFormat.h"
#include "raw/RawPrint.h"

namespace {
class UtcZone final : public IAuditClock {
 public:
  [[nodiscard]] std::int64_t NowMs() const override { return 0; }
  [[nodiscard]] int OffsetSeconds(std::int64_t) const override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The input as it stands, and behind a good header (so the records are reached).
  for (const std::string& file : {std::string(bytes), raw::EncodeHeader() + std::string(bytes)}) {
    const raw::RawContent content = raw::Decode(file);
    FUZZ_CHECK(content.nWholeBytes + content.nTornBytes == file.size());
    if (!content.bArchive) {
      FUZZ_CHECK(content.records.empty());
      continue;
    }
    std::string again = raw::EncodeHeader();
    for (const raw::RawRecord& record : content.records) again += raw::EncodeRecord(record);
    FUZZ_CHECK(again == file.substr(0, content.nWholeBytes));
    raw::PrintOptions options;
    options.bHex = (size & 1) != 0;
    (void)raw::PrintText(content, options, UtcZone());
  }
  return 0;
}

// The event log as the log viewer reads and saves it: any bytes in QUORVIX.LOG load without
// harm; after some items are deleted and the viewer saves, the log reads back as exactly the
// list that was saved (newest first, cut to the limit when the limit is on, each text to the
// characters an entry holds), and a log that cannot be read is left as it is.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "eventlog/LogFormat.h"
#include "eventlog/LogViewerModel.h"
#include "support/PowerCutFileSystem.h"

namespace {
constexpr const char* kLog = "/d/QUORVIX.LOG";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool limitOn = in.ConsumeBool();
  const auto limit = in.ConsumeIntegral<std::int16_t>();
  std::vector<std::size_t> deletions;
  for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i) deletions.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  PowerCutFileSystem files;
  files.PutDirectory("/d");
  files.PutFile(kLog, bytes);
  LogViewerModel viewer(files, kLog, limitOn ? 1 : 0, limit);
  if (viewer.Load() != LogViewerModel::Status::kOk) {
    // A log that cannot be read is never rewritten.
    (void)viewer.Save();
    std::string after;
    FUZZ_CHECK(files.ReadLive(kLog, after) && after == bytes);
    return 0;
  }
  for (std::size_t i = 0; i < viewer.ItemCount(); ++i) FUZZ_CHECK(viewer.ItemText(i).size() <= logformat::kEntrySize);
  viewer.DeleteItems(deletions);
  std::vector<std::string> saved;
  // An entry is written back with at most its kMaxText characters (a damaged entry without
  // its zero byte shows all 80).
  for (std::size_t i = 0; i < viewer.ItemCount(); ++i) saved.push_back(viewer.ItemText(i).substr(0, logformat::kMaxText));
  if (limitOn) saved.resize(std::min<std::size_t>(saved.size(), limit < 0 ? 0 : static_cast<std::size_t>(limit)));
  FUZZ_CHECK(viewer.Save() == LogViewerModel::Status::kOk);

  LogViewerModel again(files, kLog, 0, 0);
  FUZZ_CHECK(again.Load() == LogViewerModel::Status::kOk);
  std::vector<std::string> read;
  for (std::size_t i = 0; i < again.ItemCount(); ++i) read.push_back(again.ItemText(i));
  FUZZ_CHECK(read == saved);
  return 0;
}

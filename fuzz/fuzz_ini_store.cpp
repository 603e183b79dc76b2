// The profile store: whatever the profile holds, what the store writes reads back the same.
// A fuzzed profile gets a fuzzed batch of writes (as one batch, or one write at a time); then
// every written key reads the last value written for it (cut at its first line break or zero
// byte, and to the length a read returns), every other key probed reads as before, a refused
// batch leaves the file's bytes alone, and a batch gives the file that single writes give.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "app/IniStore.h"
#include "platform/FileSystem.h"
#include "support/PowerCutFileSystem.h"

namespace {

constexpr const char* kPath = "/p/QUORVIX.INI";

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string ReadBack(const std::string& value) {
  std::string v = value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
  return v.substr(0, IniStore::kMaxString);
}

// Names drawn mostly from a few, so that writes hit keys and sections the profile has.
std::string Name(FuzzedDataProvider& in) {
  static const char* const kNames[] = {"s", "S", "k", "Data", "Dir", "PowRec", "Recover", "LastFile", "x y"};
  if (in.ConsumeBool()) return kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
  return in.ConsumeRandomLengthString(12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string profile = in.ConsumeRandomLengthString(512);
  const bool batch = in.ConsumeBool();
  std::vector<IniEntry> writes;
  const int n = in.ConsumeIntegralInRange(1, 6);
  for (int i = 0; i < n; ++i) writes.push_back({Name(in), Name(in), in.ConsumeRandomLengthString(300)});
  std::vector<IniEntry> probes;
  for (int i = 0; i < 4; ++i) probes.push_back({Name(in), Name(in), ""});

  PowerCutFileSystem files;
  files.PutDirectory("/p");
  files.PutFile(kPath, profile);
  IniStore store(files, kPath);
  std::vector<std::string> before;
  for (const IniEntry& p : probes) before.push_back(store.GetString(p.section, p.key, "\x01missing"));

  bool ok = true;
  if (batch) {
    ok = store.WriteStrings(writes);
  } else {
    for (const IniEntry& w : writes) ok = store.WriteString(w.section, w.key, w.value) && ok;
  }
  std::string after;
  FUZZ_CHECK(ReadWholeFile(files, kPath, after));
  if (!ok) {
    // Only batches are checked for "nothing changed": single writes before the refused one
    // have been made.
    if (batch) FUZZ_CHECK(after == profile);
    return 0;
  }

  const IniStore::Snapshot read = store.Read();
  for (std::size_t i = 0; i < writes.size(); ++i) {
    // The last write of the same section and key (case folded) counts.
    std::size_t last = i;
    for (std::size_t j = i + 1; j < writes.size(); ++j) {
      if (Lower(writes[j].section) == Lower(writes[i].section) && Lower(writes[j].key) == Lower(writes[i].key)) last = j;
    }
    if (last != i) continue;
    FUZZ_CHECK(read.GetString(writes[i].section, writes[i].key, "\x01missing") == ReadBack(writes[i].value));
  }
  for (std::size_t i = 0; i < probes.size(); ++i) {
    bool written = false;
    for (const IniEntry& w : writes) {
      written = written || (Lower(w.section) == Lower(probes[i].section) && Lower(w.key) == Lower(probes[i].key));
    }
    if (!written) FUZZ_CHECK(read.GetString(probes[i].section, probes[i].key, "\x01missing") == before[i]);
  }

  // The other way of writing gives the same bytes.
  PowerCutFileSystem other;
  other.PutDirectory("/p");
  other.PutFile(kPath, profile);
  IniStore otherStore(other, kPath);
  if (batch) {
    for (const IniEntry& w : writes) FUZZ_CHECK(otherStore.WriteString(w.section, w.key, w.value));
  } else {
    FUZZ_CHECK(otherStore.WriteStrings(writes));
  }
  std::string otherText;
  FUZZ_CHECK(ReadWholeFile(other, kPath, otherText));
  FUZZ_CHECK(otherText == after);
  return 0;
}

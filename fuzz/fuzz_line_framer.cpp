// The marked-byte decoder with the line framer, as the receiver uses them: the bytes of the
// port arrive in any chunking, are decoded (FF FF is one FF, FF 00 c is a damaged c), and a
// marker is given for every damaged character. What comes out as chunks is exactly the bytes
// that went in minus the marking, in order; a chunk ends after its line feed or at 256
// characters, and only the rest taken when the port closes may end otherwise; every marker
// comes out once, in order, with the chunk that holds its character.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "reception/LineFramer.h"
#include "platform/MarkedByteDecoder.h"

namespace {

// The marking undone in one go, written apart from the decoder.
void Unmark(const std::string& in, std::string& out, std::vector<std::size_t>& damaged) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\xFF') {
      out += in[i];
    } else if (i + 1 >= in.size()) {
      return;  // the marking is not complete yet
    } else if (in[i + 1] == '\xFF') {
      out += '\xFF';
      ++i;
    } else if (in[i + 1] == '\0') {
      if (i + 2 >= in.size()) return;
      damaged.push_back(out.size());
      out += in[i + 2];
      i += 2;
    } else {
      out += '\xFF';
      out += in[i + 1];
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string stream = in.ConsumeRandomLengthString(4096);
  std::vector<std::size_t> cuts;
  while (in.remaining_bytes() > 0) cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(1, 300));

  std::string expected;
  std::vector<std::size_t> expectedDamaged;
  Unmark(stream, expected, expectedDamaged);

  MarkedByteDecoder decoder;
  LineFramer framer;
  std::string text;                  // everything the chunks held
  std::vector<std::size_t> markers;  // the damaged positions, as the chunks carried them
  std::size_t decoded = 0;
  std::size_t nextCut = 0;
  auto take = [&](LineFramer::Chunk& chunk, bool rest) {
    FUZZ_CHECK(chunk.text.size() <= LineFramer::kMaxChunk);
    if (!rest) {
      FUZZ_CHECK(!chunk.text.empty());
      FUZZ_CHECK(chunk.text.back() == '\n' || chunk.text.size() == LineFramer::kMaxChunk);
      FUZZ_CHECK(chunk.text.find('\n') == chunk.text.size() - 1 || chunk.text.find('\n') == std::string::npos);
    }
    for (const std::string& marker : chunk.markers) {
      // The marker names the position of its character; it lies in this chunk.
      const std::size_t pos = std::stoul(marker);
      FUZZ_CHECK(pos >= text.size() && (pos < text.size() + chunk.text.size() || (rest && chunk.text.empty())));
      markers.push_back(pos);
    }
    text += chunk.text;
  };
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min(stream.size() - at, nextCut < cuts.size() ? cuts[nextCut++] : std::size_t{256});
    std::string out;
    std::vector<std::size_t> damaged;
    decoder.Feed(stream.data() + at, n, out, damaged);
    at += n;
    // The characters up to each damaged one, then its marker, as the receiver reports them.
    std::size_t from = 0;
    for (const std::size_t d : damaged) {
      framer.Append(out.data() + from, d + 1 - from);
      framer.AddMarker(std::to_string(decoded + d));
      from = d + 1;
    }
    framer.Append(out.data() + from, out.size() - from);
    decoded += out.size();
    LineFramer::Chunk chunk;
    while (framer.Next(chunk)) take(chunk, false);
  }
  LineFramer::Chunk chunk;
  while (framer.TakeRest(chunk)) take(chunk, true);
  FUZZ_CHECK(framer.Pending() == 0);
  FUZZ_CHECK(text == expected);
  FUZZ_CHECK(markers == expectedDamaged);
  return 0;
}

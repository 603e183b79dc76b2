/*
 * Table-driven check of the decoder: each case gives raw hex, the expected decoded bytes and the
 * positions reported as damaged. The test body feeds the raw bytes in two pieces to one decoder,
 * which appends to shared outputs, and compares both outputs afterwards.
 */
#include "platform/MarkedByteDecoder.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace {

struct Case {
  const char* name;
  const char* raw;      // hex, as the line discipline delivers it
  const char* decoded;  // hex
  // Indexes into the decoded bytes, not the raw ones: 30 FF 00 35 0A decodes to 30 35 0A, and the
  // 35 is at 1.
  std::vector<std::size_t> damaged;
};

class MarkedBytes : public ::testing::TestWithParam<Case> {};

// Fed whole and split at every place, the result is the same.
TEST_P(MarkedBytes, DecodeAtEverySplit) {
  const Case& c = GetParam();
  const std::string raw = FromHex(c.raw);
  for (std::size_t split = 0; split <= raw.size(); ++split) {
    MarkedByteDecoder decoder;
    std::string out;
    std::vector<std::size_t> damaged;
    decoder.Feed(raw.data(), split, out, damaged);
    // A split at 3 in 41 FF 00 00 42 parts the marker from its character, yet position 1 is still
    // expected.
    decoder.Feed(raw.data() + split, raw.size() - split, out, damaged);
    EXPECT_TRUE(BytesEqual(FromHex(c.decoded), out)) << c.name << ", split at " << split;
    EXPECT_EQ(damaged, c.damaged) << c.name << ", split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MarkedBytes,
    ::testing::Values(
        Case{"plain text", "30 35 2C 31 0D 0A", "30 35 2C 31 0D 0A", {}},
        Case{"literal FF", "41 FF FF 42", "41 FF 42", {}},
        Case{"two literal FF", "FF FF FF FF", "FF FF", {}},
        Case{"damaged character", "30 FF 00 35 0A", "30 35 0A", {1}},
        Case{"break", "41 FF 00 00 42", "41 00 42", {1}},
        Case{"damaged FF", "FF 00 FF 0A", "FF 0A", {0}},
        Case{"run of damaged", "FF 00 41 FF 00 42 43", "41 42 43", {0, 1}},
        Case{"zero bytes pass", "00 00 0A", "00 00 0A", {}},
        Case{"unknown marking kept", "FF 41", "FF 41", {}}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      // GoogleTest accepts only letters, digits and underscores in these names.
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

}  // namespace

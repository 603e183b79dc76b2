// The serial mode text: any text is read or refused without harm; a text that is read gives
// settings within their ranges, leaves nothing out on a refusal, and the settings written
// back as a mode text read the same.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzCheck.h"
#include "platform/SerialModeText.h"

namespace {

bool Same(const SerialMode& a, const SerialMode& b) {
  return a.nPort == b.nPort && a.nBaud == b.nBaud && a.parity == b.parity && a.nDataBits == b.nDataBits &&
         a.stopBits == b.stopBits;
}

char ParityLetter(SerialMode::Parity p) {
  switch (p) {
    case SerialMode::Parity::kNone: return 'n';
    case SerialMode::Parity::kEven: return 'e';
    case SerialMode::Parity::kOdd: return 'o';
    case SerialMode::Parity::kMark: return 'm';
    case SerialMode::Parity::kSpace: return 's';
  }
  return '?';
}

const char* StopText(SerialMode::StopBits s) {
  switch (s) {
    case SerialMode::StopBits::kOne: return "1";
    case SerialMode::StopBits::kOneAndHalf: return "1.5";
    case SerialMode::StopBits::kTwo: return "2";
  }
  return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SerialMode mode;
  mode.nPort = -77;  // a value no text gives: a refusal must leave it
  const SerialMode untouched = mode;
  if (!ParseModeText(text, mode)) {
    FUZZ_CHECK(Same(mode, untouched));
    return 0;
  }
  FUZZ_CHECK(mode.nPort >= 1);
  FUZZ_CHECK(mode.nBaud >= 110 && mode.nBaud <= 115200);
  FUZZ_CHECK(mode.nDataBits >= 5 && mode.nDataBits <= 8);

  char again[96];
  std::snprintf(again, sizeof again, "COM%d:%d,%c,%d,%s", mode.nPort, mode.nBaud, ParityLetter(mode.parity),
                mode.nDataBits, StopText(mode.stopBits));
  SerialMode reread;
  FUZZ_CHECK(ParseModeText(again, reread));
  FUZZ_CHECK(Same(reread, mode));
  return 0;
}

#pragma once

#include <string>

// The line settings a mode text "COM%i:%i,%c,%i,%i" asks for ("COM1:9600,e,7,1").
struct SerialMode {
  enum class Parity { kNone, kEven, kOdd, kMark, kSpace };
  enum class StopBits { kOne, kOneAndHalf, kTwo };

  int nPort = 1;
  int nBaud = 9600;
  Parity parity = Parity::kEven;
  int nDataBits = 7;
  StopBits stopBits = StopBits::kOne;
};

// Reads a mode text the way the counter line's mode texts have always been read: "COMn:" and
// then baud rate, parity letter (n, e, o, m, s in either case), data bits (5 to 8) and stop
// bits (1, 1.5, 2), separated by commas, blanks around a field allowed. The baud rate is one of
// the standard rates from 110 to 115200 or its old two-digit short form (96 for 9600, 12 for
// 1200, 19 for 19200, ...). False when the text cannot be used; `mode` is then unchanged.
[[nodiscard]] bool ParseModeText(const std::string& text, SerialMode& mode);

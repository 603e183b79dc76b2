#include "platform/SerialModeText.h"

#include <gtest/gtest.h>

namespace {

using P = SerialMode::Parity;
using S = SerialMode::StopBits;

struct Good {
  const char* text;
  int port, baud;
  P parity;
  int dataBits;
  S stopBits;
};

class ModeTextReads : public ::testing::TestWithParam<Good> {};

TEST_P(ModeTextReads, IntoLineSettings) {
  const Good& c = GetParam();
  SerialMode mode;
  ASSERT_TRUE(ParseModeText(c.text, mode)) << c.text;
  EXPECT_EQ(mode.nPort, c.port);
  EXPECT_EQ(mode.nBaud, c.baud);
  EXPECT_EQ(mode.parity, c.parity);
  EXPECT_EQ(mode.nDataBits, c.dataBits);
  EXPECT_EQ(mode.stopBits, c.stopBits);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ModeTextReads,
    ::testing::Values(Good{"COM1:9600,e,7,1", 1, 9600, P::kEven, 7, S::kOne},
                      Good{"COM2:1200,n,8,2", 2, 1200, P::kNone, 8, S::kTwo},
                      Good{"COM1:2400,o,8,1", 1, 2400, P::kOdd, 8, S::kOne},
                      Good{"com3:96,E,7,1", 3, 9600, P::kEven, 7, S::kOne},
                      Good{"COM1:19,m,5,1.5", 1, 19200, P::kMark, 5, S::kOneAndHalf},
                      Good{"COM1: 115200 , s , 6 , 2 ", 1, 115200, P::kSpace, 6, S::kTwo}));

TEST(ModeText, TextsItCannotUseFailAndLeaveTheModeAlone) {
  const char* bad[] = {
      "",                    // nothing
      "COM1",                // no settings
      "LPT1:9600,e,7,1",     // not a COM port
      "COM0:9600,e,7,1",     // no port 0
      "COM1:0,e,7,1",        // what an undefined baud choice gives
      "COM1:9601,e,7,1",     // no such rate
      "COM1:9600,?,7,1",     // what an undefined parity choice gives
      "COM1:9600,e,9,1",     // data bits 5..8
      "COM1:9600,e,4,1",
      "COM1:9600,e,7,0",     // what an undefined stop-bit choice gives
      "COM1:9600,e,7,3",
      "COM1:9600,e,7,1.6",
      "COM1:9600,e,7,1,x",   // something left over
      "COM1:9600,e,7",       // a field missing
      "COM1:99999999999,e,7,1",
  };
  for (const char* text : bad) {
    SerialMode mode;
    mode.nBaud = 4711;
    EXPECT_FALSE(ParseModeText(text, mode)) << text;
    EXPECT_EQ(mode.nBaud, 4711) << text;
  }
}

}  // namespace

// What reaches a terminal: no control character it would act on, in any of the forms a
// terminal reads one, and every printable character whole.
#include "platform/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestFiles.h"

namespace {

TEST(ForTerminal, EveryFormOfAControlCharacterBecomesAQuestionMark) {
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"tab and line feed stay", "05\t1\n", "05\t1\n"},
      {"ESC: a CSI sequence", "a\x1b[2Jb", "a?[2Jb"},
      {"OSC: the window title", "\x1b]0;owned\x07", "?]0;owned?"},
      {"raw CSI (0x9B)", "\x9b" "31mred", "?31mred"},
      {"raw OSC (0x9D) and ST (0x9C)", "\x9d" "0;t\x9c", "?0;t?"},
      {"every raw C1 byte", "\x80\x85\x8d\x90\x9f", "?????"},
      {"C1 written as UTF-8", "\xc2\x9b" "31m", "?31m"},
      {"DEL", "x\x7f", "x?"},
      {"UTF-8 whose continuation bytes lie in 0x80..0x9F stays", "\xe2\x82\xac \xc3\xa9 \xf0\x9f\x98\x80",
       "\xe2\x82\xac \xc3\xa9 \xf0\x9f\x98\x80"},
      {"a no-break space stays", "\xc2\xa0", "\xc2\xa0"},
      {"Latin-1 text stays", "latin1 \xf6\xe9", "latin1 \xf6\xe9"},
      {"a cut UTF-8 character lets no C1 byte through", "\xe2\x82", "\xe2?"},
      {"an overlong form lets no C1 byte through", "\xc0\x9b", "\xc0?"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForTerminal(c.in), c.out) << c.what << ": " << Hex(ForTerminal(c.in));
}

}  // namespace

#pragma once

#include <string>
#include <string_view>

// What reaches a terminal: text from the counter's line, from files others may write (the event
// log, a MultiCalc file) and from the program's own messages carries no control character that
// a terminal would act on. Every control character but the tab and the line feed becomes '?':
// C0, DEL, and C1 (0x80 to 0x9F) both as raw bytes and written as UTF-8 (U+0080 to U+009F). The
// bytes of a well-formed UTF-8 character are kept whole (their continuation bytes may lie in
// 0x80 to 0x9F), and so is any other byte from 0xA0 up (Latin-1 text).
[[nodiscard]] std::string ForTerminal(std::string_view text);
// ForTerminal, appended to `out`.
void AppendForTerminal(std::string& out, std::string_view text);

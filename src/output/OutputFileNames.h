#pragma once

#include <string>

#include "platform/Clock.h"

// The two naming schemes of the output files. Each protocol gets the first free sequence
// number of its day in the subfolder of its counter protocol number.
//
// Text (Plain, Excel), 8 characters and ".TXT":
//   1-2 counter protocol number | 3-4 month 01-12 | 5-6 day 01-31 | 7-8 sequence 00-99
//   protocol 05 on 21 May: 05052100.TXT, 05052101.TXT, ... 05052110.TXT
//
// MultiCalc (both variants), 8 characters and ".DA", base-36 digits 0-9 then A-Z:
//   1 month count / 36 | 2 month count % 36 | 3 day | 4-5 "01" | 6-7 sequence 00-99 | 8 "1"
//   month count = month + 12 * (year - 1980), January 1980 = 1; the year is taken from its
//   last two digits (80-99: 19yy, 00-79: 20yy).
//   21 May 1996: 5HL01001.DA; 3 February 2001: 72301001.DA

inline constexpr int kSequenceCount = 100;
inline constexpr const char kTextExtension[] = ".TXT";
inline constexpr const char kMultiCalcExtension[] = ".DA";
inline constexpr const char kMultiCalcSeries[] = "01";
inline constexpr char kMultiCalcSuffix = '1';

// The text-scheme file name; pszProtocol holds the two characters of the counter protocol
// number. Empty when the protocol text, the date or the sequence is out of range.
[[nodiscard]] std::string TextFileName(const std::string& pszProtocol, const LocalTime& date,
                                       int nSequence);

// The MultiCalc-scheme file name. Empty when the date or the sequence is out of range.
[[nodiscard]] std::string MultiCalcFileName(const LocalTime& date, int nSequence);

// Months since December 1979 by the two-digit-year rule above.
[[nodiscard]] int MonthCount(int year, int month);

// '0'-'9' for 0-9, 'A'-'Z' for 10-35, '\0' for anything else.
[[nodiscard]] char Base36Digit(int value);

// The name the event log gives an output file: from two characters before its last '/' to
// its end ("05/05052100.TXT"), or from the start of a longer folder's name ("RAW/20261225.QRW"). A path without such a name (no '/', or its last '/' among the
// first two characters) is named whole.
[[nodiscard]] std::string EventNameOf(const std::string& path);

// The event name of `path`, but the fallback file (`fallbackPath`) by the name the messages
// give it (`fallbackName`, "~/RECOVER.TXT"): its folder is no protocol folder, and its last
// two characters would name a piece of the home folder. An empty fallbackName: EventNameOf.
[[nodiscard]] std::string EventNameOf(const std::string& path, const std::string& fallbackPath,
                                      const std::string& fallbackName);

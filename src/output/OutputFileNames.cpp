/*
 * Builds the two kinds of output file name from a date and a sequence number, and the short name
 * the event log shows for a path. Both builders check their input first and return an empty string
 * rather than a malformed name.
 */
#include "output/OutputFileNames.h"

namespace {

bool ValidDate(const LocalTime& date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31;
}

bool ValidSequence(int nSequence) { return nSequence >= 0 && nSequence < kSequenceCount; }

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string TextFileName(const std::string& pszProtocol, const LocalTime& date, int nSequence) {
  if (pszProtocol.size() < 2 || !ValidDate(date) || !ValidSequence(nSequence)) return {};
  std::string name = pszProtocol.substr(0, 2);
  AppendTwoDigits(name, date.month);
  AppendTwoDigits(name, date.day);
  AppendTwoDigits(name, nSequence);
  name += kTextExtension;
  return name;
}

int MonthCount(int year, int month) {
  // Only the last two digits count, brought into 0 to 99 even for a negative year. 1996 and 96
  // both give 96, so May of it counts 5 + 12 * 16 = 197.
  int yy = year % 100;
  if (yy < 0) yy += 100;
  const int fullYear = yy >= 80 ? 1900 + yy : 2000 + yy;
  return month + 12 * (fullYear - 1980);
}

char Base36Digit(int value) {
  if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
  if (value >= 10 && value <= 35) return static_cast<char>('A' + (value - 10));
  return '\0';
}

std::string MultiCalcFileName(const LocalTime& date, int nSequence) {
  if (!ValidDate(date) || !ValidSequence(nSequence)) return {};
  const int m = MonthCount(date.year, date.month);
  // 197 splits into 5 and 17, giving '5' and 'H'. The highest count, December 2079, is 1200 and
  // starts with 33, so two digits are enough.
  const char high = Base36Digit(m / 36);
  const char low = Base36Digit(m % 36);
  const char day = Base36Digit(date.day);
  if (high == '\0' || low == '\0' || day == '\0') return {};
  std::string name{high, low, day};
  name += kMultiCalcSeries;
  AppendTwoDigits(name, nSequence);
  name += kMultiCalcSuffix;
  name += kMultiCalcExtension;
  return name;
}

std::string EventNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // With a slash below 2, `slash - 2` further down would wrap round, the positions being unsigned.
  if (slash == std::string::npos || slash < 2) return path;
  // A folder of another length than a protocol's (the raw archive's RAW/) is named whole.
  const std::size_t before = path.rfind('/', slash - 1);
  const std::size_t start = before == std::string::npos ? 0 : before + 1;
  // In "A/05/x.TXT" slash is 4 and start is 2, so the cut is at 2. With RAW the difference is 3,
  // and start is used.
  return path.substr(slash - start > 2 ? start : slash - 2);
}

std::string EventNameOf(const std::string& path, const std::string& fallbackPath,
                        const std::string& fallbackName) {
  if (!fallbackName.empty() && !path.empty() && path == fallbackPath) return fallbackName;
  return EventNameOf(path);
}

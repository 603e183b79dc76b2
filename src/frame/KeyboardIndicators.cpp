/*
 * Goes through a directory of LEDs, picks the lock keys by the end of each entry's name, and
 * merges their brightness into one state per key.
 */
#include "frame/KeyboardIndicators.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {
void Merge(std::optional<bool>& key, const std::filesystem::path& led) {
  std::ifstream in(led / "brightness");
  int brightness = 0;
  // A file that can't be read as a number leaves the key as it was, unknown or set by another LED.
  if (!(in >> brightness)) return;
  key = key.value_or(false) || brightness > 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length is compared first, since the unsigned subtraction would wrap for a shorter text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

LockKeys ReadLockKeys(const std::string& ledsDir) {
  LockKeys keys;
  // With an error code a missing directory does not throw; all three keys stay unknown.
  std::error_code error;
  std::filesystem::directory_iterator it(ledsDir, error);
  if (error) return keys;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (EndsWith(name, "::capslock")) Merge(keys.caps, entry.path());
    else if (EndsWith(name, "::numlock")) Merge(keys.num, entry.path());
    else if (EndsWith(name, "::scrolllock")) Merge(keys.scroll, entry.path());
  }
  return keys;
}

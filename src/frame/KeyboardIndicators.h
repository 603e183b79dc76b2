#pragma once

#include <optional>
#include <string>

// The lock keys as the kernel's keyboard LEDs show them (/sys/class/leds/<name>::capslock,
// ...::numlock, ...::scrolllock, file "brightness"). A key whose LED the system does not
// offer is unknown; with several keyboards a key is on when any of them shows it on.
struct LockKeys {
  std::optional<bool> caps;
  std::optional<bool> num;
  std::optional<bool> scroll;
};

[[nodiscard]] LockKeys ReadLockKeys(const std::string& ledsDir = "/sys/class/leds");

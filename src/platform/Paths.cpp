/*
 * Builds the paths from environment variables, an empty one counting as unset, with fallbacks when
 * they give nothing usable.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::string HomeDirectory() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  } else {
    home = "/";
  }
  if (home.back() != '/') home += '/';
  return home;
}

std::string DefaultProfilePath() {
  if (const char* env = std::getenv("QUORVIX_PROFILE"); env != nullptr && *env != '\0') {
    return env;
  }
  std::string config;
  // A relative value such as "conf" is passed over for the home folder, so it cannot tie the
  // profile to the current folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    config = xdg;
    if (config.back() != '/') config += '/';
  } else {
    config = HomeDirectory() + ".config/";
  }
  return config + "quorvix/QUORVIX.INI";
}

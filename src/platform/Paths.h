#pragma once

#include <string>

// Where the program keeps its things on this machine.

// The profile: $QUORVIX_PROFILE when set (the full path of the INI file), else
// $XDG_CONFIG_HOME/quorvix/QUORVIX.INI, else ~/.config/quorvix/QUORVIX.INI.
[[nodiscard]] std::string DefaultProfilePath();
// The user's home folder with a final '/' ($HOME, else the password database).
[[nodiscard]] std::string HomeDirectory();

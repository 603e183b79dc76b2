#pragma once

#include <string>
#include <vector>

#include "platform/SerialLockFile.h"

// Why a serial device could not be opened, in words a user can act on: the device path tried
// and the reason, with what helps to put it right (the serial ports that do exist, the group
// that may open the device and how to join it, the program that holds it).

// What was found out about a device that did not open.
struct SerialOpenFacts {
  std::string path;         // the device path tried
  int error = 0;            // errno of our own open of the path (0: it opened)
  bool notSerial = false;   // it opened but is no terminal device
  std::string group;        // the device's group (EACCES)
  std::string user;         // the user running the program
  bool groupListsUser = false;   // the group database names the user
  bool sessionHasGroup = false;  // the running program has the group already
  std::string owner;             // the device's owner (EACCES)
  unsigned mode = 0;             // the device's type and permissions (EACCES)
  bool groupBarred = false;      // the group may not read and write the device, or is root's
  long lockPid = 0;              // the process a lock file names (0: none, or not running)
  std::string lockProgram;       // its name
  std::string lockFile;          // the lock file ("" with lockPid: a lock on the device itself)
  bool deviceLocked = false;     // another program holds a lock on the device (flock)
  std::string blockedLockFile;   // no lock file in the port's lock file's place, not removable (error)
  std::string qtReason;          // the serial library's own words, when nothing else explains
  std::vector<std::string> ports;  // the serial ports found on this computer
};

struct SerialOpenError {
  std::string path;
  int error = 0;
  std::string details;  // "" when nothing is known
};

// Looks at `path` after an open failed. `lockDirs` are the folders of UUCP-style lock files
// (LCK..ttyS0). A lock on the device itself (flock) is found as well, and its holder named
// from /proc/locks.
[[nodiscard]] SerialOpenFacts GatherSerialOpenFacts(
    const std::string& path, const std::string& qtReason = {},
    const std::vector<std::string>& lockDirs = SerialLockFolders());

// The text for the user, several lines.
[[nodiscard]] std::string SerialOpenDetails(const SerialOpenFacts& facts);

// The serial ports of this computer: /dev entries of real serial hardware (USB adapters,
// UARTs whose type the kernel knows), found from what sysfs says: no device is opened.
// Pseudo-terminal links are not included. `sysClassTty` is the kernel's
// folder of terminal devices, `devDir` the folder of their device files (a test points both at
// a tree of its own).
[[nodiscard]] std::vector<std::string> FindSerialPorts(const std::string& sysClassTty = "/sys/class/tty",
                                                       const std::string& devDir = "/dev");

// The details as a user who may not choose the port reads them (the COM settings are the
// administrator's): the advice to choose it in the COM settings becomes the advice to ask the
// administrator to.
[[nodiscard]] std::string AskingTheAdministratorForThePort(const std::string& details);

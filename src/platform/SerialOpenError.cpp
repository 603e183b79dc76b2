/*
 * Finds out why a serial port could not be opened and puts it into words for the user.
 * GatherSerialOpenFacts probes the device, then looks for lock holders, group rights or other
 * ports, depending on what the probe gave. SerialOpenDetails turns these facts into a text without
 * touching the device, and takes the first reason that applies, so the order of its branches
 * matters. AskingTheAdministratorForThePort rewords the advice in such a text.
 */
#include "platform/SerialOpenError.h"

#include "platform/SerialLockFile.h"
#include "platform/SmallFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tries every name in one folder before going to the next, and stops at the first lock file whose
// process runs. When two names are equal, the same file is merely read twice.
void FindLock(SerialOpenFacts& facts, const std::string& path, const std::vector<std::string>& lockDirs) {
  // The device's own name first; the names of the path and of what it leads to as some
  // programs write them.
  std::vector<std::string> names{SerialLockName(path), BaseName(path)};
  if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
    names.push_back(BaseName(real));
    std::free(real);
  }
  for (const std::string& dir : lockDirs) {
    for (const std::string& name : names) {
      const PortHolder holder = LockFileHolder(dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + "LCK.." + name);
      if (holder.pid == 0) continue;
      facts.lockPid = holder.pid;
      facts.lockFile = holder.lockFile;
      facts.lockProgram = holder.program;
      return;
    }
  }
}

// A lock on the device itself (flock, as picocom and tio take it): its holder.
void FindDeviceLock(SerialOpenFacts& facts, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const PortHolder holder = DeviceLockHolder(st.st_dev, st.st_ino);
  if (holder.pid == 0) return;
  facts.deviceLocked = true;
  facts.lockPid = holder.pid;
  facts.lockProgram = holder.program;
  // An empty lock file together with a process id is what makes SerialOpenDetails say that the
  // lock is on the device.
  facts.lockFile.clear();
}

void FindGroup(SerialOpenFacts& facts, const struct stat& st) {
  facts.mode = static_cast<unsigned>(st.st_mode);
  // The group is of use only when it may both read and write and is not root's: mode 0620 bars it,
  // 0660 with another group does not.
  facts.groupBarred = st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP);
  if (const passwd* owner = ::getpwuid(st.st_uid); owner != nullptr) {
    // The name is copied at once, because getpwuid may reuse its storage in the call for the
    // current user below.
    facts.owner = owner->pw_name;
  } else {
    facts.owner = std::to_string(st.st_uid);
  }
  if (const group* g = ::getgrgid(st.st_gid); g != nullptr) {
    facts.group = g->gr_name;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) {
      facts.user = pw->pw_name;
      for (char** member = g->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (facts.user == *member) facts.groupListsUser = true;
      }
      // The member list of a group usually leaves out users who have it as their primary group, so
      // that is compared separately.
      if (pw->pw_gid == st.st_gid) facts.groupListsUser = true;
    }
  }
  // What the process really holds may differ from the group database: a user added after login is
  // listed there but lacks the group until the next login.
  if (::getegid() == st.st_gid) facts.sessionHasGroup = true;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == st.st_gid) facts.sessionHasGroup = true;
  }
}

// A UART slot of the 8250 family that the kernel lists without hardware behind it has the
// type 0 (PORT_UNKNOWN) in sysfs; read there, so that no device is opened (an open raises DTR
// and RTS on a port that may be wired to another instrument).
bool AnswersAsUart(const std::string& sys) {
  std::string type;
  return ReadSmallFile(sys + "/type", 32, type) && std::strtol(type.c_str(), nullptr, 10) > 0;
}

// "crw-------".
std::string ModeText(unsigned mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : S_ISDIR(mode) ? "d" : S_ISREG(mode) ? "-" : "?";
  const char* const letters = "rwxrwxrwx";
  // The mask moves from the owner's read bit down to the others' execute bit, so a character
  // device of mode 0660 gives crw-rw----.
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
  return text;
}

// The rule line that gives the device `path` leads to the group dialout.
std::string UdevRule(const std::string& path) {
  std::string kernel = BaseName(path);
  if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
    kernel = BaseName(real);
    std::free(real);
  }
  // KERNEL is matched against the kernel's own device name, so a link such as one below
  // /dev/serial/by-id must be resolved first, to ttyUSB0 for example.
  return "SUBSYSTEM==\"tty\", KERNEL==\"" + kernel + "\", GROUP=\"dialout\", MODE=\"0660\"";
}

}  // namespace

std::vector<std::string> FindSerialPorts(const std::string& sysClassTty, const std::string& devDir) {
  std::vector<std::string> ports;
  DIR* dir = ::opendir(sysClassTty.c_str());
  if (dir == nullptr) return ports;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    const std::string sys = sysClassTty + "/" + name;
    struct stat st {};
    if (::stat((sys + "/device").c_str(), &st) != 0) continue;  // virtual: consoles, ptys
    const std::string device = devDir + "/" + name;
    // An entry in sysfs without a node in the device folder could not be opened by path, so it is
    // left out.
    if (::stat(device.c_str(), &st) != 0) continue;
    char driver[256] = {};
    const ssize_t n = ::readlink((sys + "/device/driver").c_str(), driver, sizeof driver - 1);
    // readlink writes no terminating zero, so the length it returns bounds the name; a failure
    // gives an empty driver name.
    const std::string driverName = n > 0 ? BaseName(std::string(driver, static_cast<std::size_t>(n))) : "";
    // The type is asked only of 8250 ports and ttyS names; others, such as USB adapters, are
    // listed without it.
    if ((driverName == "serial8250" || name.rfind("ttyS", 0) == 0) && !AnswersAsUart(sys)) continue;
    ports.push_back(device);
  }
  ::closedir(dir);
  // readdir gives no particular order. The sort compares characters, so ttyS10 comes before ttyS2.
  std::sort(ports.begin(), ports.end());
  return ports;
}

SerialOpenFacts GatherSerialOpenFacts(const std::string& path, const std::string& qtReason,
                                      const std::vector<std::string>& lockDirs) {
  SerialOpenFacts facts;
  facts.path = path;
  facts.qtReason = qtReason;
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the controlling terminal of the program.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    facts.error = errno;
  } else {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) facts.notSerial = true;
    // The lock is only a test: closing the descriptor just below gives it up again. A device that
    // is no terminal is not tried.
    if (!facts.notSerial && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) facts.deviceLocked = true;
    ::close(fd);
  }
  if (facts.error == ENOENT || facts.error == ENODEV || facts.error == ENXIO) facts.ports = FindSerialPorts();
  if (facts.error == EACCES || facts.error == EPERM) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) FindGroup(facts, st);
  }
  // Lock files are looked for even when the probe succeeded, because they are only a convention
  // and do not stop an open.
  if (!facts.notSerial && facts.error != ENOENT) FindLock(facts, path, lockDirs);
  // A holder found through a lock file is kept; the list of kernel locks is searched only when
  // there is none and something points to a lock.
  if (facts.lockPid == 0 && (facts.deviceLocked || facts.error == EBUSY)) FindDeviceLock(facts, path);
  return facts;
}

std::string SerialOpenDetails(const SerialOpenFacts& f) {
  std::string text = "Device: " + f.path + "\n";
  // A missing device comes before any lock, since closing the holder's program would not bring it
  // back.
  if (f.error == ENOENT || f.error == ENODEV || f.error == ENXIO) {
    text += "Reason: it does not exist (" + std::string(std::strerror(f.error)) + ").\n";
    if (f.ports.empty()) {
      text += "No serial port was found on this computer.";
    } else {
      text += "Serial ports on this computer: ";
      for (std::size_t i = 0; i < f.ports.size(); ++i) text += (i == 0 ? "" : ", ") + f.ports[i];
      text += ".";
    }
    text += "\nChoose the port in the COM settings; the profile's [Devices] section names its device.";
    return text;
  }
  if (f.lockPid > 0) {
    text += "Reason: it is in use by another program: " +
            (f.lockProgram.empty() ? std::string("process ") : f.lockProgram + ", process ") +
            std::to_string(f.lockPid) +
            (f.lockFile.empty() ? std::string(" (lock on the device)") : " (lock file " + f.lockFile + ")") + ".\n";
    text += "Close that program, or disconnect it from the port, and try again.";
    return text;
  }
  // The error here tells why the lock file could not be removed. This branch has to stand before
  // the one for EACCES, which would take the same number for a refusal of the device itself.
  if (!f.blockedLockFile.empty()) {
    text += "Reason: its lock file " + f.blockedLockFile + " is no lock file (not a regular file), and it cannot be "
            "removed (" + std::strerror(f.error) + ").\n";
    text += "Remove it (sudo rm " + f.blockedLockFile + ") and try again.";
    return text;
  }
  if (f.deviceLocked) {
    text += "Reason: it is in use by another program (lock on the device).\n";
    text += "Close that program, or disconnect it from the port, and try again.";
    return text;
  }
  if (f.error == EACCES || f.error == EPERM) {
    text += "Reason: you may not open it (" + std::string(std::strerror(f.error)) + ").";
    if (f.groupBarred) {
      // Joining the device's group would not help (it may not read and write it), or would give
      // root's group: the device is given to a group instead.
      text += "\nThe device belongs to the user " + f.owner + " and the group " + f.group + " (" +
              ModeText(f.mode) + "): no group may open it. A udev rule gives it to the group dialout: " +
              UdevRule(f.path) + " (in /etc/udev/rules.d/60-quorvix.rules, then sudo udevadm trigger), " +
              "and the user joins that group: sudo adduser " + (f.user.empty() ? std::string("USER") : f.user) +
              " dialout, then logs out and in again.";
      return text;
    }
    // Without a group name there is no group to advise joining, so the text ends with the refusal.
    if (f.group.empty()) return text;
    text += "\nThe device belongs to the group " + f.group + ". ";
    // Listed but not in the session means a new login is enough; not listed means the user has to
    // be added first. What remains, such as a user who has the group already, gets no advice on
    // joining.
    if (f.groupListsUser && !f.sessionHasGroup) {
      text += "The user " + f.user + " was added to it after this session began: log out and in again.";
    } else if (!f.groupListsUser && !f.user.empty()) {
      text += "To join it: sudo adduser " + f.user + " " + f.group + ", then log out and in again.";
    } else {
      text += "Its permissions do not let the group open it.";
    }
    return text;
  }
  if (f.error == EBUSY) {
    text += "Reason: it is in use by another program (" + std::string(std::strerror(f.error)) + ").\n";
    text += "Close that program, or disconnect it from the port, and try again.";
    return text;
  }
  if (f.notSerial) {
    text += "Reason: it is not a serial device.\nChoose the port in the COM settings.";
    return text;
  }
  if (f.error != 0) {
    text += "Reason: " + std::string(std::strerror(f.error)) + ".";
    return text;
  }
  // Reached when the probe itself met no obstacle, so the reason handed in by the caller is the
  // only one left.
  text += "Reason: " + (f.qtReason.empty() ? std::string("it could not be opened") : f.qtReason) + ".";
  return text;
}

std::string AskingTheAdministratorForThePort(const std::string& details) {
  // The sentence that SerialOpenDetails begins its advice on the port with.
  static const std::string kChoose = "Choose the port in the COM settings";
  static const std::string kAsk = "Ask the administrator to choose the port in the COM settings";
  std::string text = details;
  // The search goes on behind the inserted sentence, so replaced text is not looked at again.
  // Details without the phrase come back unchanged.
  for (std::size_t at = text.find(kChoose); at != std::string::npos; at = text.find(kChoose, at + kAsk.size())) {
    text.replace(at, kChoose.size(), kAsk);
  }
  return text;
}

#include "platform/SerialOpenError.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  text.resize(256);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

bool Running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The pid a lock file names: ASCII (UUCP, Qt's lock files: the first line) or a binary int.
long LockPid(const std::string& content) {
  const std::size_t digit = content.find_first_not_of(" \t");
  if (digit != std::string::npos && content[digit] >= '0' && content[digit] <= '9') {
    return std::strtol(content.c_str() + digit, nullptr, 10);
  }
  if (content.size() == sizeof(int)) {
    int pid = 0;
    std::memcpy(&pid, content.data(), sizeof pid);
    return pid;
  }
  return 0;
}

void FindLock(SerialOpenFacts& facts, const std::string& path, const std::vector<std::string>& lockDirs) {
  std::vector<std::string> names{BaseName(path)};
  if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
    names.push_back(BaseName(real));
    std::free(real);
  }
  for (const std::string& dir : lockDirs) {
    for (const std::string& name : names) {
      const std::string file = dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + "LCK.." + name;
      const long pid = LockPid(ReadSmallFile(file));
      if (!Running(pid) || pid == ::getpid()) continue;
      facts.lockPid = pid;
      facts.lockFile = file;
      std::string program = ReadSmallFile("/proc/" + std::to_string(pid) + "/comm");
      while (!program.empty() && (program.back() == '\n' || program.back() == '\0')) program.pop_back();
      facts.lockProgram = program;
      return;
    }
  }
}

void FindGroup(SerialOpenFacts& facts, const struct stat& st) {
  if (const group* g = ::getgrgid(st.st_gid); g != nullptr) {
    facts.group = g->gr_name;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) {
      facts.user = pw->pw_name;
      for (char** member = g->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (facts.user == *member) facts.groupListsUser = true;
      }
      if (pw->pw_gid == st.st_gid) facts.groupListsUser = true;
    }
  }
  if (::getegid() == st.st_gid) facts.sessionHasGroup = true;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == st.st_gid) facts.sessionHasGroup = true;
  }
}

// A UART of the 8250 family that the kernel lists without hardware behind it says so.
bool AnswersAsUart(const std::string& device) {
#ifdef __linux__
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return real;
#else
  (void)device;
  return true;
#endif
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
    if (::stat(device.c_str(), &st) != 0) continue;
    char driver[256] = {};
    const ssize_t n = ::readlink((sys + "/device/driver").c_str(), driver, sizeof driver - 1);
    const std::string driverName = n > 0 ? BaseName(std::string(driver, static_cast<std::size_t>(n))) : "";
    if ((driverName == "serial8250" || name.rfind("ttyS", 0) == 0) && !AnswersAsUart(device)) continue;
    ports.push_back(device);
  }
  ::closedir(dir);
  std::sort(ports.begin(), ports.end());
  return ports;
}

SerialOpenFacts GatherSerialOpenFacts(const std::string& path, const std::string& qtReason,
                                      const std::vector<std::string>& lockDirs) {
  SerialOpenFacts facts;
  facts.path = path;
  facts.qtReason = qtReason;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    facts.error = errno;
  } else {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) facts.notSerial = true;
    ::close(fd);
  }
  if (facts.error == ENOENT || facts.error == ENODEV || facts.error == ENXIO) facts.ports = FindSerialPorts();
  if (facts.error == EACCES || facts.error == EPERM) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) FindGroup(facts, st);
  }
  if (!facts.notSerial && facts.error != ENOENT) FindLock(facts, path, lockDirs);
  return facts;
}

std::string SerialOpenDetails(const SerialOpenFacts& f) {
  std::string text = "Device: " + f.path + "\n";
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
            std::to_string(f.lockPid) + " (lock file " + f.lockFile + ").\n";
    text += "Close that program, or disconnect it from the port, and try again.";
    return text;
  }
  if (f.error == EACCES || f.error == EPERM) {
    text += "Reason: you may not open it (" + std::string(std::strerror(f.error)) + ").";
    if (f.group.empty()) return text;
    text += "\nThe device belongs to the group " + f.group + ". ";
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
  text += "Reason: " + (f.qtReason.empty() ? std::string("it could not be opened") : f.qtReason) + ".";
  return text;
}

std::string AskingTheAdministratorForThePort(const std::string& details) {
  // The sentence that SerialOpenDetails begins its advice on the port with.
  static const std::string kChoose = "Choose the port in the COM settings";
  static const std::string kAsk = "Ask the administrator to choose the port in the COM settings";
  std::string text = details;
  for (std::size_t at = text.find(kChoose); at != std::string::npos; at = text.find(kChoose, at + kAsk.size())) {
    text.replace(at, kChoose.size(), kAsk);
  }
  return text;
}

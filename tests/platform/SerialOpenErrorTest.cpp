// Why a serial device did not open, told so that the user can put it right.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/SerialOpenError.h"
#include "support/TestFiles.h"

namespace {

struct DetailsCase {
  const char* name;
  SerialOpenFacts facts;
  const char* expected;
};

SerialOpenFacts Facts(int error) {
  SerialOpenFacts f;
  f.path = "/dev/ttyUSB0";
  f.error = error;
  return f;
}

TEST(SerialOpenDetails, EachCauseIsToldWithWhatPutsItRight) {
  SerialOpenFacts missing = Facts(ENOENT);
  missing.ports = {"/dev/ttyS0", "/dev/ttyUSB1"};
  SerialOpenFacts noPorts = Facts(ENOENT);
  SerialOpenFacts denied = Facts(EACCES);
  denied.group = "dialout";
  denied.user = "anna";
  SerialOpenFacts deniedNewMember = denied;
  deniedNewMember.groupListsUser = true;
  SerialOpenFacts inUse = Facts(0);
  inUse.lockPid = 4711;
  inUse.lockProgram = "picocom";
  inUse.lockFile = "/run/lock/LCK..ttyUSB0";
  SerialOpenFacts busy = Facts(EBUSY);
  SerialOpenFacts notSerial = Facts(0);
  notSerial.path = "/dev/null";
  notSerial.notSerial = true;
  SerialOpenFacts other = Facts(EIO);
  SerialOpenFacts onlyQt = Facts(0);
  onlyQt.qtReason = "Unknown error";

  const DetailsCase cases[] = {
      {"not found", missing,
       "Device: /dev/ttyUSB0\nReason: it does not exist (No such file or directory).\n"
       "Serial ports on this computer: /dev/ttyS0, /dev/ttyUSB1.\n"
       "Choose the port in the COM settings; the profile's [Devices] section names its device."},
      {"not found, no ports", noPorts,
       "Device: /dev/ttyUSB0\nReason: it does not exist (No such file or directory).\n"
       "No serial port was found on this computer.\n"
       "Choose the port in the COM settings; the profile's [Devices] section names its device."},
      {"permission", denied,
       "Device: /dev/ttyUSB0\nReason: you may not open it (Permission denied).\n"
       "The device belongs to the group dialout. To join it: sudo adduser anna dialout, then log out and in again."},
      {"permission, joined since", deniedNewMember,
       "Device: /dev/ttyUSB0\nReason: you may not open it (Permission denied).\n"
       "The device belongs to the group dialout. The user anna was added to it after this session began: log out "
       "and in again."},
      {"in use, lock file", inUse,
       "Device: /dev/ttyUSB0\nReason: it is in use by another program: picocom, process 4711 (lock file "
       "/run/lock/LCK..ttyUSB0).\nClose that program, or disconnect it from the port, and try again."},
      {"busy", busy,
       "Device: /dev/ttyUSB0\nReason: it is in use by another program (Device or resource busy).\n"
       "Close that program, or disconnect it from the port, and try again."},
      {"not serial", notSerial, "Device: /dev/null\nReason: it is not a serial device.\nChoose the port in the COM settings."},
      {"other", other, "Device: /dev/ttyUSB0\nReason: Input/output error."},
      {"only the library knows", onlyQt, "Device: /dev/ttyUSB0\nReason: Unknown error."},
  };
  for (const DetailsCase& c : cases) EXPECT_EQ(SerialOpenDetails(c.facts), c.expected) << c.name;
}

// A pseudo-terminal: a serial device every test may make.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
  }
  ~Pty() { ::close(master); }
  int master = -1;
  std::string slave;
};

TEST(GatherSerialOpenFacts, AMissingDevice) {
  TempDir dir;
  const SerialOpenFacts facts = GatherSerialOpenFacts(dir / "ttyNONE");
  EXPECT_EQ(facts.error, ENOENT);
  EXPECT_EQ(facts.path, dir / "ttyNONE");
  for (const std::string& port : facts.ports) EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
}

TEST(GatherSerialOpenFacts, AFileThatIsNoSerialDevice) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "x");
  const SerialOpenFacts facts = GatherSerialOpenFacts(dir / "plain", {}, {dir.Path()});
  EXPECT_EQ(facts.error, 0);
  EXPECT_TRUE(facts.notSerial);
  EXPECT_EQ(SerialOpenDetails(facts), "Device: " + dir / "plain" + "\nReason: it is not a serial device.\n"
                                      "Choose the port in the COM settings.");
}

TEST(GatherSerialOpenFacts, ALockFileNamesTheProgramThatHoldsTheDevice) {
  TempDir dir;
  Pty pty;
  const std::string name = pty.slave.substr(pty.slave.find_last_of('/') + 1);
  // A running process that is not this one: the test's parent.
  WriteFileBytes(dir / ("LCK.." + name), "      " + std::to_string(::getppid()) + "\n");
  const SerialOpenFacts facts = GatherSerialOpenFacts(pty.slave, {}, {dir.Path()});
  EXPECT_EQ(facts.lockPid, ::getppid());
  EXPECT_EQ(facts.lockFile, dir / ("LCK.." + name));
  EXPECT_FALSE(facts.lockProgram.empty());
  // A lock file of a process that has gone says nothing.
  WriteFileBytes(dir / ("LCK.." + name), "999999999\n");
  EXPECT_EQ(GatherSerialOpenFacts(pty.slave, {}, {dir.Path()}).lockPid, 0);
}

// A device the user may not open: a pseudo-terminal made unreadable (and, as root, looked at
// by an unprivileged user).
TEST(GatherSerialOpenFacts, ADeviceTheUserMayNotOpenNamesItsGroup) {
  Pty pty;
  ASSERT_EQ(::chmod(pty.slave.c_str(), 0), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const SerialOpenFacts facts = GatherSerialOpenFacts(pty.slave);
    const std::string text = std::to_string(facts.error) + "|" + facts.group + "|" + SerialOpenDetails(facts);
    (void)::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat st {};
  ASSERT_EQ(::stat(pty.slave.c_str(), &st), 0);
  EXPECT_EQ(got.rfind(std::to_string(EACCES) + "|", 0), 0u) << got;
  EXPECT_NE(got.find("Reason: you may not open it (Permission denied).\nThe device belongs to the group "),
            std::string::npos)
      << got;
}

}  // namespace

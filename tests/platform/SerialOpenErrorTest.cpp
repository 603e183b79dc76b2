// Why a serial device did not open, told so that the user can put it right.
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SerialOpenError.h"
#include "support/TestFiles.h"
#include "support/PseudoTerminal.h"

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
  SerialOpenFacts rootOnly = denied;
  rootOnly.group = "root";
  rootOnly.owner = "root";
  rootOnly.mode = 020600;
  rootOnly.groupBarred = true;
  SerialOpenFacts deviceLock = Facts(0);
  deviceLock.lockPid = 4711;
  deviceLock.lockProgram = "picocom";
  deviceLock.deviceLocked = true;
  SerialOpenFacts deviceLockUnknown = Facts(0);
  deviceLockUnknown.deviceLocked = true;
  SerialOpenFacts blocked = Facts(EPERM);
  blocked.blockedLockFile = "/run/lock/LCK..ttyUSB0";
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
      {"permission, no group may open it", rootOnly,
       "Device: /dev/ttyUSB0\nReason: you may not open it (Permission denied).\n"
       "The device belongs to the user root and the group root (crw-------): no group may open it. A udev rule "
       "gives it to the group dialout: SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB0\", GROUP=\"dialout\", MODE=\"0660\" "
       "(in /etc/udev/rules.d/60-quorvix.rules, then sudo udevadm trigger), and the user joins that group: sudo "
       "adduser anna dialout, then logs out and in again."},
      {"in use, lock on the device", deviceLock,
       "Device: /dev/ttyUSB0\nReason: it is in use by another program: picocom, process 4711 (lock on the "
       "device).\nClose that program, or disconnect it from the port, and try again."},
      {"in use, lock on the device, holder unknown", deviceLockUnknown,
       "Device: /dev/ttyUSB0\nReason: it is in use by another program (lock on the device).\n"
       "Close that program, or disconnect it from the port, and try again."},
      {"something else in the lock file's place", blocked,
       "Device: /dev/ttyUSB0\nReason: its lock file /run/lock/LCK..ttyUSB0 is no lock file (not a regular file), and "
       "it cannot be removed (Operation not permitted).\nRemove it (sudo rm /run/lock/LCK..ttyUSB0) and try again."},
      {"busy", busy,
       "Device: /dev/ttyUSB0\nReason: it is in use by another program (Device or resource busy).\n"
       "Close that program, or disconnect it from the port, and try again."},
      {"not serial", notSerial, "Device: /dev/null\nReason: it is not a serial device.\nChoose the port in the COM settings."},
      {"other", other, "Device: /dev/ttyUSB0\nReason: Input/output error."},
      {"only the library knows", onlyQt, "Device: /dev/ttyUSB0\nReason: Unknown error."},
  };
  for (const DetailsCase& c : cases) EXPECT_EQ(SerialOpenDetails(c.facts), c.expected) << c.name;
}

// To a user who may not choose the port, every cause whose advice is to choose it says to ask
// the administrator instead; the other causes keep their words.
TEST(SerialOpenDetails, AUserWhoMayNotChooseThePortIsToldToAskTheAdministrator) {
  SerialOpenFacts missing = Facts(ENOENT);
  missing.ports = {"/dev/ttyS0"};
  SerialOpenFacts notSerial = Facts(0);
  notSerial.path = "/dev/null";
  notSerial.notSerial = true;
  SerialOpenFacts denied = Facts(EACCES);
  denied.group = "dialout";
  denied.user = "anna";
  const DetailsCase cases[] = {
      {"not found", missing,
       "Device: /dev/ttyUSB0\nReason: it does not exist (No such file or directory).\n"
       "Serial ports on this computer: /dev/ttyS0.\n"
       "Ask the administrator to choose the port in the COM settings; the profile's [Devices] section names its "
       "device."},
      {"not serial", notSerial,
       "Device: /dev/null\nReason: it is not a serial device.\nAsk the administrator to choose the port in the COM "
       "settings."},
      {"permission", denied,
       "Device: /dev/ttyUSB0\nReason: you may not open it (Permission denied).\n"
       "The device belongs to the group dialout. To join it: sudo adduser anna dialout, then log out and in again."},
  };
  for (const DetailsCase& c : cases) {
    EXPECT_EQ(AskingTheAdministratorForThePort(SerialOpenDetails(c.facts)), c.expected) << c.name;
  }
}

using Pty = PseudoTerminal;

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

// Lock folders are named as the system names them, without a final '/' ("/run/lock"); one
// that is missing is passed over.
TEST(GatherSerialOpenFacts, ALockFolderIsSearchedWhetherOrNotItsNameEndsInASlash) {
  TempDir dir;
  Pty pty;
  const std::string name = pty.slave.substr(pty.slave.find_last_of('/') + 1);
  std::string folder = dir.Path();
  folder.pop_back();
  WriteFileBytes(dir / ("LCK.." + name), std::to_string(::getppid()) + "\n");
  const SerialOpenFacts facts = GatherSerialOpenFacts(pty.slave, {}, {dir / "missing", folder});
  EXPECT_EQ(facts.lockPid, ::getppid());
  EXPECT_EQ(facts.lockFile, dir / ("LCK.." + name));
}

// A lock that this program holds itself (its own earlier open) names no other program; a lock
// of another one in a later folder still does.
TEST(GatherSerialOpenFacts, OurOwnLockNamesNoHolder) {
  TempDir own;
  TempDir other;
  Pty pty;
  const std::string name = pty.slave.substr(pty.slave.find_last_of('/') + 1);
  WriteFileBytes(own / ("LCK.." + name), std::to_string(::getpid()) + "\n");
  const SerialOpenFacts ours = GatherSerialOpenFacts(pty.slave, {}, {own.Path()});
  EXPECT_EQ(ours.lockPid, 0);
  EXPECT_EQ(ours.lockFile, "");
  EXPECT_EQ(SerialOpenDetails(ours).find("in use"), std::string::npos) << SerialOpenDetails(ours);

  WriteFileBytes(other / ("LCK.." + name), std::to_string(::getppid()) + "\n");
  const SerialOpenFacts theirs = GatherSerialOpenFacts(pty.slave, {}, {own.Path(), other.Path()});
  EXPECT_EQ(theirs.lockPid, ::getppid());
  EXPECT_EQ(theirs.lockFile, other / ("LCK.." + name));
}

// The user id the checks below run as: the superuser's children become nobody (user and
// primary group 65534), anyone else stays who they are.
constexpr uid_t kNobody = 65534;

// "errno|group|details" of GatherSerialOpenFacts(path) as an unprivileged user, in a child
// process.
std::string FactsAsUnprivilegedUser(const std::string& path) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
    const SerialOpenFacts facts = GatherSerialOpenFacts(path);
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return got;
}

// A device the user may not open but its group may: a pseudo-terminal given to the group
// dialout, looked at (as root) by an unprivileged user outside it.
TEST(GatherSerialOpenFacts, ADeviceTheUserMayNotOpenNamesItsGroup) {
  Pty pty;
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
  if (::chown(pty.slave.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) != 0) GTEST_SKIP() << "cannot give the terminal away";
  ASSERT_EQ(::chmod(pty.slave.c_str(), 0660), 0);
  const std::string got = FactsAsUnprivilegedUser(pty.slave);
  struct stat st {};
  ASSERT_EQ(::stat(pty.slave.c_str(), &st), 0);
  EXPECT_EQ(got.rfind(std::to_string(EACCES) + "|", 0), 0u) << got;
  EXPECT_NE(got.find("Reason: you may not open it (Permission denied).\nThe device belongs to the group "),
            std::string::npos)
      << got;
}

// A device that no group may open (crw------- root root, as a pseudo-terminal or a device
// without a udev rule is): root's group is never offered to join; the owner and mode are told
// with the udev rule that gives the device to a group.
TEST(GatherSerialOpenFacts, ADeviceNoGroupMayOpenGetsAUdevRuleAndNoGroupToJoin) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can give the terminal to root";
  Pty pty;
  ASSERT_EQ(::chown(pty.slave.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(pty.slave.c_str(), 0600), 0);
  const std::string kernel = pty.slave.substr(pty.slave.find_last_of('/') + 1);
  EXPECT_EQ(FactsAsUnprivilegedUser(pty.slave),
            std::to_string(EACCES) + "|root|Device: " + pty.slave +
                "\nReason: you may not open it (Permission denied).\nThe device belongs to the user root and the "
                "group root (crw-------): no group may open it. A udev rule gives it to the group dialout: "
                "SUBSYSTEM==\"tty\", KERNEL==\"" + kernel + "\", GROUP=\"dialout\", MODE=\"0660\" (in "
                "/etc/udev/rules.d/60-quorvix.rules, then sudo udevadm trigger), and the user joins that group: "
                "sudo adduser nobody dialout, then logs out and in again.");
}

// A tree shaped like the kernel's /sys/class/tty with the /dev folder beside it.
class SysfsTree {
 public:
  SysfsTree() {
    std::filesystem::create_directories(m_root / "sys/class/tty");
    std::filesystem::create_directories(m_root / "dev");
  }
  // A terminal the kernel lists; `driver` (a real device behind it) or nullptr (virtual: a
  // console, a virtual terminal, a pseudo-terminal master). `withDeviceFile`: /dev holds it.
  void Add(const std::string& name, const char* driver, bool withDeviceFile = true) {
    const std::filesystem::path entry = m_root / ("sys/class/tty/" + name);
    std::filesystem::create_directories(entry);
    if (driver != nullptr) {
      std::filesystem::create_directories(entry / "device");
      if (*driver != '\0') {
        std::filesystem::create_directory_symlink(std::string("../../../../bus/drivers/") + driver,
                                                  entry / "device/driver");
      }
    }
    if (withDeviceFile) WriteFileBytes(Dev() + "/" + name, "");
  }
  // The UART type the kernel gives in sysfs.
  void SetType(const std::string& name, const std::string& type) {
    WriteFileBytes(m_root / ("sys/class/tty/" + name + "/type"), type);
  }
  [[nodiscard]] std::string SysClassTty() const { return m_root / "sys/class/tty"; }
  [[nodiscard]] std::string Dev() const { return m_root / "dev"; }

 private:
  TempDir m_root;
};

TEST(FindSerialPorts, ListsTheTerminalsWithADeviceBehindThemAndNotTheConsoles) {
  SysfsTree tree;
  tree.Add("console", nullptr);
  tree.Add("tty", nullptr);
  tree.Add("tty0", nullptr);
  tree.Add("tty63", nullptr);
  tree.Add("ptmx", nullptr);
  tree.Add("ttyUSB0", "ftdi_sio");
  tree.Add("ttyACM0", "cdc_acm");
  tree.Add("ttyAMA0", "");           // a device without a driver link
  tree.Add("ttyUSB1", "pl2303", false);  // unplugged: the kernel still lists it, /dev does not
  tree.Add("ttyS0", "serial8250");   // a UART slot without hardware: it does not answer
  tree.Add("ttyS1", "serial8250");
  tree.SetType("ttyS1", "4\n");      // a 16550A
  tree.Add("ttyS2", "serial8250");
  tree.SetType("ttyS2", "0\n");      // PORT_UNKNOWN
  EXPECT_EQ(FindSerialPorts(tree.SysClassTty(), tree.Dev()),
            (std::vector<std::string>{tree.Dev() + "/ttyACM0", tree.Dev() + "/ttyAMA0", tree.Dev() + "/ttyS1",
                                      tree.Dev() + "/ttyUSB0"}));
}

TEST(FindSerialPorts, AFolderThatIsNotThereListsNothing) {
  TempDir dir;
  EXPECT_TRUE(FindSerialPorts(dir / "none", dir / "dev").empty());
}

}  // namespace

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The locks that keep other programs off a serial port the program holds, and that tell which
// program holds one it may not have.
//
// A UUCP lock file LCK..NAME in the lock folder: NAME is the device the path leads to (links
// such as /dev/serial/by-id/... resolved), below /dev with '/' as '_' (ttyUSB0, pts_3); its
// content the holder's process id as other serial programs write it ("%10d\n", ten characters
// and a line feed). A lock file whose process no longer runs is taken over. Besides it, other
// programs (picocom, tio) take an flock on the device itself, which /proc/locks lists with the
// device's inode.

// The lock files' NAME for the device `devicePath` leads to.
[[nodiscard]] std::string SerialLockName(const std::string& devicePath);

// The folders of lock files, the first that can be written used: $QUORVIX_LOCK_DIR when it is
// set (a test's folder), else /run/lock and /var/lock.
[[nodiscard]] std::vector<std::string> SerialLockFolders();

// The content of a lock file of process `pid`.
[[nodiscard]] std::string SerialLockContent(long pid);

// Another program that holds a port.
struct PortHolder {
  long pid = 0;          // 0: none found
  std::string program;   // its name, "" when it cannot be read
  std::string lockFile;  // the lock file that names it; "" for a lock on the device itself
};

// The running process other than this one that the lock file `file` names (pid 0: none; the
// file missing, no regular file, no process id, or a process that has gone).
[[nodiscard]] PortHolder LockFileHolder(const std::string& file);

// The process other than this one that holds a lock on the device file with this device and
// inode (st_dev, st_ino), as /proc/locks (or `locksFile`) lists it.
[[nodiscard]] PortHolder DeviceLockHolder(dev_t device, ino_t inode,
                                          const std::string& locksFile = "/proc/locks");

// What is found in the place of the lock file `file` before the port is opened: nothing, or
// what was there has been removed (a lock file of a process that has gone, or anything that is
// no regular file: a FIFO there would hold up every program that reads it); a running
// program's lock file (`holder`); or no regular file that cannot be removed (`error`).
enum class LockPlace { kFree, kHeld, kBlocked };
[[nodiscard]] LockPlace ClearLockPlace(const std::string& file, PortHolder& holder, int& error);

// The folders the serial library (QtSerialPort) keeps its own lock files in, as far as they
// are there; its lock file of a port is named as ours.
[[nodiscard]] std::vector<std::string> LibraryLockFolders();

// The lock file this program holds for one port; given up when it is released or destroyed.
class SerialLockFile {
 public:
  enum class Result {
    kTaken,  // the lock file is ours
    kHeld,   // a running program holds it: `holder`
    kNone,   // no lock folder can be written, or a file in the lock's place cannot be replaced:
             // the port is used without a lock file (the lock on the device still holds)
  };
  SerialLockFile() = default;
  ~SerialLockFile() { Release(); }
  SerialLockFile(const SerialLockFile&) = delete;
  SerialLockFile& operator=(const SerialLockFile&) = delete;

  // A lock file of this program already there (the serial library's own) is made ours.
  [[nodiscard]] Result Take(const std::string& devicePath, const std::vector<std::string>& folders,
                            PortHolder& holder);
  // Removes the lock file when it still names this program.
  void Release();
  [[nodiscard]] const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

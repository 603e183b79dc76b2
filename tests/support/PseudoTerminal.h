#pragma once

#include <fcntl.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

// A pseudo-terminal: a serial device every test may make. `slave` is its device path.
struct PseudoTerminal {
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
  }
  ~PseudoTerminal() { ::close(master); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int master = -1;
  std::string slave;
};

// A pseudo-terminal for a program to read as its counter: the master side (with `masterFlags`
// added to its open, e.g. O_NONBLOCK) is the counter's, and the test holds the slave side open
// in raw mode, so that the line stays raw between the program's opens.
struct RawPseudoTerminal {
  explicit RawPseudoTerminal(int masterFlags = 0) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | masterFlags);
    EXPECT_GE(master, 0);
    if (master < 0) return;
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const char* name = ::ptsname(master);
    EXPECT_NE(name, nullptr) << "no pseudo-terminal";
    if (name == nullptr) return;
    slave = name;
    held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(held, 0);
    termios tio{};
    ::tcgetattr(held, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(held, TCSANOW, &tio);
  }
  ~RawPseudoTerminal() {
    if (held >= 0) ::close(held);
    if (master >= 0) ::close(master);
  }
  RawPseudoTerminal(const RawPseudoTerminal&) = delete;
  RawPseudoTerminal& operator=(const RawPseudoTerminal&) = delete;
  int master = -1;
  int held = -1;       // the slave side, open in raw mode
  std::string slave;   // its device path ("" when there is none)
};

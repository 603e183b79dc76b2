#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/SerialOpenError.h"

// The serial line to the counter, as the program needs it: open by device path, configure from
// the mode text "COM%i:%i,%c,%i,%i", RTS/CTS flow control both ways, DTR raised, one
// notification when line feeds have arrived, a read that never waits, and the error word.

// Bits of the error word (the values the counter line has always used; several may be set).
enum CommError : std::uint16_t {
  CE_RXOVER = 0x0001,    // receive queue overflow
  CE_OVERRUN = 0x0002,   // character overrun
  CE_RXPARITY = 0x0004,  // parity error
  CE_FRAME = 0x0008,     // framing error
  CE_BREAK = 0x0010,     // break detected
  CE_CTSTO = 0x0020,
  CE_DSRTO = 0x0040,
  CE_RLSDTO = 0x0080,
  CE_TXFULL = 0x0100,
  CE_PTO = 0x0200,
  CE_IOE = 0x0400,
  CE_DNS = 0x0800,
  CE_OOP = 0x1000,
  CE_MODE = 0x8000,      // requested mode not supported
};

enum class ConfigureResult {
  kOk,
  kBadModeText,  // the mode text cannot be turned into line settings
  kRefused,      // the device refused the settings
};

class ISerialDevice {
 public:
  virtual ~ISerialDevice() = default;
  // Opens the device (a path such as /dev/ttyS0). False when it is missing or in use.
  [[nodiscard]] virtual bool Open(const std::string& devicePath) = 0;
  [[nodiscard]] virtual ConfigureResult Configure(const std::string& modeText) = 0;
  // From now on `onLineFeed` is called from the event loop when line feeds have arrived
  // (several line feeds that arrive together may give one call).
  virtual void EnableNotification(std::function<void()> onLineFeed) = 0;
  virtual void DisableNotification() = 0;
  // From now on `onLost` is called from the event loop, once, when the device went away while
  // open (a USB adapter pulled, the other side of a pseudo-terminal closed). The device has
  // then closed itself (IsOpen() is false); what it had received can still be read. The
  // handler stays until the next Open().
  virtual void SetLostHandler(std::function<void()> onLost) = 0;
  // Never waits. The number of characters copied (at most maxChars), or that number negated
  // when an error was reported together with the read: then the damaged character is the
  // last one copied, and GetCommError() tells the kind.
  [[nodiscard]] virtual int Read(char* buffer, int maxChars) = 0;
  // The error word; reading it clears it.
  [[nodiscard]] virtual std::uint16_t GetCommError() = 0;
  // Closes the device; what it had received and nobody read is dropped. True also when it
  // was not open.
  [[nodiscard]] virtual bool Close() = 0;
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // Why the last Open() failed, for the user (empty after a successful one).
  [[nodiscard]] virtual SerialOpenError LastOpenError() const { return {}; }
};

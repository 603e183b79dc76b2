#pragma once

#include <string>

#include "common/AppTypes.h"
#include "output/COutputFile.h"

class COutputQueue;
class IUserInterface;

// What the document needs of the program to file a protocol: the settings a protocol is filed
// by, what its writer is given, the power-fail keys, and the request for the next document.
class IProtocolHost {
 public:
  virtual ~IProtocolHost() = default;

  // The output format of protocol 1..15 (-1 for another number: no writer).
  [[nodiscard]] virtual int GetOutFormat(int nProtocol) const = 0;
  // The header text and terminator of format 0..3.
  [[nodiscard]] virtual const std::string& GetHeader(int nFormat) const = 0;
  [[nodiscard]] virtual int GetTerminator(int nFormat) const = 0;
  // What a new writer is given: file system, clock, data directory, fallback file, the shared
  // append path and the names found taken.
  [[nodiscard]] virtual OutputContext WriterContext() = 0;
  [[nodiscard]] virtual COutputQueue& OutputQueue() = 0;
  // The protocol went to the fallback file for `reason` ("" ends that fault).
  virtual void SetFallbackFault(const std::string& reason) = 0;
  // The protocol went to the fallback file because its first line carries no valid protocol
  // number (`number`: its first two characters as shown; "" ends that fault).
  virtual void SetBadNumberFault(const std::string& number) = 0;

  // A power-fail recovery is pending: the next document continues PowerFailFile().
  [[nodiscard]] virtual BOOL IsRecovering() const = 0;
  [[nodiscard]] virtual std::string PowerFailFile() const = 0;
  virtual void MarkPowerFailFile(const std::string& path) = 0;
  virtual void ResetDuePowerFailKeys() = 0;

  // The protocol ended: the idle step makes the next document.
  virtual void RequestNewDocument() = 0;

  // A close request asks while the program is online.
  [[nodiscard]] virtual BOOL IsOnline() const = 0;
  [[nodiscard]] virtual IUserInterface& Ui() const = 0;
};

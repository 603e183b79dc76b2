#pragma once

#include "common/AppTypes.h"

class CQuorvixDoc;
class ISerialDevice;

// What the receiver needs of the program: the port, the running document, the new document an
// end of protocol asked for, and the hold of the event log while a burst is filed.
class IReceptionHost {
 public:
  virtual ~IReceptionHost() = default;
  [[nodiscard]] virtual ISerialDevice& Serial() const = 0;
  [[nodiscard]] virtual CQuorvixDoc& GetDocument() = 0;
  // An end of protocol asked for the next document, which the idle step makes.
  [[nodiscard]] virtual BOOL IsNewDocPending() const = 0;
  // Makes it now (the port closes, or the next protocol's line is here already).
  virtual void MakePendingNewDocument(bool bResetKeys) = 0;
  // Log entries wait while a burst is filed, and follow its lines in one write.
  virtual void HoldLog(bool bHold) = 0;
  // The hold ends, unless a protocol has ended whose file the profile still names.
  virtual void ReleaseLog() = 0;
};

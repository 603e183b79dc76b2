#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "events/ProgramEvents.h"

class IFileSystem;

// Seals every filed protocol ([Output] Checksums): a listener of the program's events that
// writes the seal beside a protocol's file (seal/Seal.h) once the protocol has ended and
// nothing more can reach the file:
//
// - the protocol ended (kProtocolFinished) and its document was replaced (the next
//   kNewDocument, made after the document synced the file for the last time; the rest of an
//   end line that came in two pieces is in the file by then), or the program stops;
// - none of the file's lines wait for the disk: a file with an output fault is sealed when the
//   fault ends (kOutputFaultEnded) or its lines are known lost (kOutputLost, an output error
//   of the line); lines still waiting at the stop go elsewhere, and the file stays unsealed.
//
// A protocol that a power failure interrupted has had no end yet: it is sealed at the end of
// the protocol the recovery continues, or, when the first line after the recovery ends it
// (the counter printed the rest while the computer was off), once that line has replaced the
// document. A file whose protocol starts (a recovery continues it) loses a seal it had, which
// no longer holds. A seal that cannot be written is tried again at
// the next of these points. With the setting off the listener does nothing at all.
class ProtocolSealer final : public IProgramObserver {
 public:
  using Enabled = std::function<bool()>;
  // The file a power-fail recovery continues (the program's power-fail keys).
  using RecoveryFile = std::function<std::string()>;
  ProtocolSealer(IFileSystem& files, Enabled enabled, RecoveryFile recoveryFile);

  void OnEvent(const ProgramEvent& event) override;

  // Protocols ended and not sealed yet.
  [[nodiscard]] std::size_t Due() const { return m_due.size(); }

 private:
  void SealWhatIsDue();

  IFileSystem& m_files;
  Enabled m_enabled;
  RecoveryFile m_recoveryFile;
  std::string m_strRecovering;  // a recovered file whose protocol has not started again yet
  std::set<std::string> m_waiting;     // files with lines waiting for the disk
  std::map<std::string, bool> m_due;   // ended protocols' files; true once their document went
};

#pragma once

#include <cstdint>
#include <string>

#include "reception/CommTarget.h"
#include "reception/LineFramer.h"

class IReceptionHost;

// Reception on the serial line, shared by the desktop program and the headless one: drains
// the port when line feeds have arrived, frames the received text at line feeds, hands every
// chunk to the document's stream parser as a new line, and turns transmission errors into
// "<CE-%d>" markers and log entries.
//
// - A drain reads until a read delivers nothing and then returns to the event loop; the next
//   notification resumes. It never polls.
// - A chunk ends after a line feed, or at 256 characters when a line is longer; a line without
//   its line feed waits for the rest (and is handed on before the port closes).
// - A chunk that asks for a new document (an "EOP" line) ends the drain: no line after it is
//   handled by the ending protocol's document. The drain goes on when the idle step has made
//   the new document (OnNewDocumentReady).
// - A marker reported with a read goes at the end of the chunk holding the damaged character,
//   before the chunk is parsed (so it reaches the output file); a marker reported on its own
//   is appended to the last line of the drain for display only. Each gives one log entry.
// - When the device goes away, a line it left half received is filed as a line of its own,
//   ended with CR LF, so nothing received after the reopen is glued to it. The first line
//   after that which carries another valid protocol number than the running protocol's ends
//   the running protocol, as an end-of-protocol line would, and starts the new one.
class CCommReceiver final : public ICommTarget {
 public:
  explicit CCommReceiver(IReceptionHost& host);

  void OnCommNotify() override;
  void OnNewDocumentReady() override;
  void OnPortClosing() override;
  void OnDeviceLost() override;

  // Received characters that wait for the rest of their line or for a new document.
  [[nodiscard]] std::size_t PendingCharacters() const { return m_framer.Pending(); }

  // "<CE-%d>" with the error word as a signed 16-bit number.
  [[nodiscard]] static std::string FormatMarker(std::uint16_t errorWord);

 private:
  void Drain();
  // One read of at most 256 characters into the framer; the markers reported with it are
  // queued with the damaged character. The number of characters read.
  int ReadChunk();
  // Reads until the device delivers nothing.
  void ReadEverything();
  void HandleChunk(LineFramer::Chunk& chunk);
  // An error word the device reports on its own, shown behind the last line of this drain.
  void ShowPendingError();
  void ShowLooseMarker(std::uint16_t errorWord);
  // Hands on everything the framer holds, a new protocol started where one is pending and
  // the framer still holds characters; with endPartLine the part line is ended with CR LF.
  void HandleRest(bool endPartLine);
  // Hands on every complete line that waits and then the part line, ended with CR LF.
  void FilePartLine();


  IReceptionHost& m_host;
  LineFramer m_framer;
  bool m_bDraining = false;
  bool m_bFilePartLine = false;  // the device went during a drain: FilePartLine when it ends
  bool m_bAfterReopen = false;   // the next line is the first one after a lost device
  std::string* m_pLastLine = nullptr;  // the line added last in this drain
};

#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AppTypes.h"
#include "events/ProgramEvents.h"
#include "output/COutputFile.h"
#include "platform/Clock.h"

class IProtocolHost;

// A view of the document (the monitor view). Told after every handled line and after every
// new document.
class IDocumentObserver {
 public:
  virtual ~IDocumentObserver() = default;
  // UpdateAllViews: the lines or the extent changed.
  virtual void OnUpdate() = 0;
  // A new document was made (the framework's initial update).
  virtual void OnInitialUpdate() = 0;
  // A handled line as it was received, after the writer had it and before the document
  // shapes its display copy (commas to tabs, line end gone); OnUpdate follows. A first line
  // that holds "EOP" or fails the start is not handled and not told; a line that shows
  // nothing before a protocol's first line is told.
  virtual void OnLineReceived(const std::string& line) { (void)line; }
};

// The drawing extent, in pixels.
struct DocSize {
  int cx = 640;
  int cy = 480;
};

// The run document: the lines received since the last new document and the state of the
// current protocol; its stream parser files every line through the protocol's writer and
// tells the program's events of each protocol and line (kProtocolStarted, kLineFiled,
// kProtocolFinished, ...).
class CQuorvixDoc {
 public:
  CQuorvixDoc(IProtocolHost& host, ProgramEvents& events);
  ~CQuorvixDoc();
  CQuorvixDoc(const CQuorvixDoc&) = delete;
  CQuorvixDoc& operator=(const CQuorvixDoc&) = delete;

  // Empties the document for the next protocol (header line, writer gone, extent 640 x 480).
  BOOL OnNewDocument();

  // ---- The display copy ----
  // The lines are numbered in the order they were added since the new document, from 0 (the
  // header line); a line keeps its number. The document holds only the newest of them, the
  // lines GetFirstLine() to GetLineCount() - 1 (m_lines, oldest first): at most
  // kMaxDisplayLines (or the limit SetDisplayLimit set), each at most kMaxDisplayLineLength
  // bytes. The writer has had every line whole before its display copy is shaped and cut;
  // the bounds are the display's only, so a counter that never ends a protocol, never starts
  // one, or sends a line without end costs bounded memory.
  //
  // Lines are dropped only by AddLine, oldest first, and only the line added last still
  // changes (AppendToLine, a marker behind it). An observer that keeps something per line
  // (a measurement, how far it has echoed) keys it by line number and, whenever it looks (at
  // OnUpdate or when it paints), forgets what lies before GetFirstLine(). A view that shows
  // only the held lines moves them up by the lines dropped since it last looked.
  static constexpr std::size_t kMaxDisplayLines = 10000;
  static constexpr std::size_t kMaxDisplayLineLength = 1024;

  // Appends a new empty line (dropping the oldest when the limit is reached); the reference
  // stays valid until that line is dropped or the next new document.
  std::string& AddLine();
  // Appends display text (a marker reported on its own) to a held line, within the length
  // bound.
  void AppendToLine(std::string& line, std::string_view text);
  // The lines added since the new document, held or not.
  [[nodiscard]] std::int64_t GetLineCount() const {
    return m_nDropped + static_cast<std::int64_t>(m_lines.size());
  }
  // The number of the oldest line still held (0 until lines are dropped).
  [[nodiscard]] std::int64_t GetFirstLine() const { return m_nDropped; }
  // Line nLine; a line not held (dropped, or not added yet) reads as empty.
  [[nodiscard]] const std::string& GetLine(std::int64_t nLine) const;
  // How many lines are held at most, from the next AddLine on: at least 2 (the header line
  // and the line being handled), kMaxDisplayLines at most. quorvix-capture, which only
  // echoes each line as it is handled, holds a few.
  void SetDisplayLimit(std::size_t nLines);
  // Keeps a width only above 640 and a height only above 480.
  void SetDocSize(int cx, int cy);

  // ---- Arrival times ----
  // With a clock given, each line the stream parser handles is stamped with the time it was
  // handled: the time its line feed arrived (a part of a longer line, the time that part
  // came). The header line and a line that only shows a marker of its own have none. The times
  // are kept with the held lines and dropped with them. Null (the default): no line has one.
  void SetArrivalClock(const IClock* pClock) { m_pArrivalClock = pClock; }
  // The arrival time of line nLine; nullptr for a line without one or not held.
  [[nodiscard]] const LocalTime* GetArrivalTime(std::int64_t nLine) const;

  // The stream parser: `line` is the line just added (bytes; a zero byte is an ordinary
  // character). A line that shows nothing (only blanks, control characters, bytes outside
  // ASCII) before a protocol's first line is shown and filed nowhere. The first line of a
  // document starts the protocol: its number (1..15) chooses the format and the writer, the
  // writer makes the file (or, when resuming after a power failure, "PowRec"/"LastFile" names
  // it), the header is written, and only then do the "PowRec" keys name the file. A first line
  // without such a number files the protocol, as received and without a header, into the
  // fallback file (SetBadNumberFault says why). A line the protocol's file refuses for good
  // (an error that does not pass) sends it and the rest of the protocol to the fallback file.
  // Every line of a protocol goes to the writer unchanged; the document keeps a copy for
  // display with commas as tabs and without line feeds and its line end. A line with "EOP"
  // asks the host for a new document; kProtocolFinished is told only for a protocol that was
  // started.
  void ProcessLine(std::string& line);
  // After a lost device: true when `line` carries a valid protocol number (1..15) other than
  // the running protocol's. The running protocol then ends as an "EOP" line ends it
  // (kProtocolFinished, a new document asked for); the line is for the next one.
  [[nodiscard]] bool EndsRunningProtocol(const std::string& line);
  // An error of the running protocol, named by its file: nKind 5 a transmission error
  // (kTransmissionError, pszMarker appended to the event name), 6 an output error, anything
  // else a convert error (both told as kLineFiled of an empty line with that result).
  void LogFileError(int nKind, const char* pszMarker);
  // Deferred syncing of the lines filed (COutputFile::SetDeferredSync), for the current and
  // every later writer; the receiver defers while it files a burst that arrived together.
  void SetDeferredSync(bool bDeferred);
  // Writes the lines filed while deferred, each file's with one open, write, sync and close;
  // lines lost are told as kOutputLost, one entry each. When lines were written, the views
  // are told once more (UpdateAllViews).
  void SyncToDisk();
  // A file that waited to be made is made (the output queue's OnWaitingFileMade): as `chosen`,
  // or as `made` when another program had taken that name. When it is this document's file,
  // the document names `made` from then on (the finished entry, the faults, a fallback), and
  // while its protocol runs the power-fail keys name it: it is on the disk, so a recovery can
  // continue it. Taken in once the writer's call that made it has returned.
  void WaitingFileMade(const std::string& chosen, const std::string& made);
  // The answer to a close request: asks while online.
  [[nodiscard]] BOOL CanCloseFrame();

  void AddObserver(IDocumentObserver* pObserver);
  void RemoveObserver(IDocumentObserver* pObserver);
  void UpdateAllViews();
  // Every observer's OnInitialUpdate; the program calls it right after OnNewDocument.
  void SendInitialUpdate();

  // The event name of m_szPath: from two characters before its last '/' to its end. A path
  // without such a name (no '/', or its last '/' among the first two characters: an empty path
  // or a hand-edited "LastFile") is named whole.
  [[nodiscard]] std::string EventName() const;
  // Status pane 1: the text of m_szPath after its last '/' (the whole path when it has none).
  [[nodiscard]] std::string FileName() const;

  std::deque<std::string> m_lines;
  std::string m_szPath;
  DocSize m_sizeDoc;
  std::int16_t m_nProtocol = 0;
  std::int16_t m_nFormat = 0;
  BOOL m_bRecovering = 0;
  BOOL m_bNewProtocol = 1;
  // An "EOP" came in a part of a line longer than one chunk: the protocol ends, and the new
  // document is asked for, with the chunk that ends that line.
  BOOL m_bEndAtLineEnd = 0;
  std::unique_ptr<COutputFile> m_pWriter;

 private:
  BOOL StartProtocol(std::string& line);
  // A first line that shows something but carries no protocol number 1..15 (`number` as read,
  // 0 when none): the protocol is filed into the fallback file, the fault says why.
  BOOL StartBadNumberProtocol(const std::string& line, int number);
  // kLineFiled of a line, filed through the writer when bFile.
  void TellLine(const std::string& line, bool bFile);
  // The protocol's file refused a line for good (`error`): the protocol goes on in the
  // fallback file (the fault says why, the power-fail keys and kProtocolStarted name it).
  // false when there is none to go to (no writer, or it is the fallback already).
  bool FallBack(int error);
  void FinishLine(std::string& line);
  // kProtocolStarted or kProtocolFinished of the running protocol.
  void TellProtocol(EventKind kind);
  // The file WaitingFileMade told of becomes the document's, unless a call of the writer or
  // the queue is running.
  void TakeMadeFile();
  // Around a call that may write through the queue: what it tells is taken in after it.
  class OutputCall {
   public:
    explicit OutputCall(CQuorvixDoc& doc) : m_doc(doc) { ++m_doc.m_nInOutput; }
    ~OutputCall() {
      --m_doc.m_nInOutput;
      m_doc.TakeMadeFile();
    }
    OutputCall(const OutputCall&) = delete;
    OutputCall& operator=(const OutputCall&) = delete;

   private:
    CQuorvixDoc& m_doc;
  };

  IProtocolHost& m_host;
  ProgramEvents& m_events;
  std::vector<IDocumentObserver*> m_observers;
  std::string m_strProtocolName;  // the protocol number's two characters in the first line
  bool m_bCreatePending = false;  // the protocol's file waits to be made (CreateResult::kPending)
  std::string m_strMade;          // ... and is made as this (WaitingFileMade), not taken in yet
  int m_nInOutput = 0;            // OutputCall scopes running
  bool m_bStarted = false;    // kProtocolStarted was told for the document's protocol
  bool m_bEnded = false;      // its end was met ("EOP", or a new number after a reopen)
  bool m_bBadNumber = false;  // its first line carries no valid number: the fallback file
  std::int64_t m_nDropped = 0;  // lines dropped from the front since the new document
  std::size_t m_nDisplayLimit = kMaxDisplayLines;
  // Arrival times: entry n belongs to held line n (m_lines[n]); shorter when the last lines
  // have none.
  const IClock* m_pArrivalClock = nullptr;
  std::deque<std::optional<LocalTime>> m_arrivals;
};

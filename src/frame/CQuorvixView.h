#pragma once

#include <QAbstractScrollArea>
#include <QGlyphRun>
#include <QRawFont>
#include <QScrollBar>
#include <QStaticText>
#include <QStyleOptionSlider>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/CQuorvixDoc.h"
#include "platform/Clock.h"

class MonitorFindBar;
class QMenu;

// Where the monitor puts things, in pixels of the document, from the font's row height h and
// digit width w: rows h apart below a top margin of 2, text from x = 5, ten tab stops at
// 3, 7, 12, 18, 30, 42, 54, 66, 78 and 90 digit widths plus the margin.
class MonitorLayout {
 public:
  static constexpr int kLeftMargin = 5;
  static constexpr int kTopMargin = 2;
  static constexpr int kTabCount = 10;
  // Past the tenth stop a tab goes on to the next multiple of this many digit widths.
  static constexpr int kColumnAfterLastStop = 12;

  using Advance = std::function<int(std::string_view)>;
  using Place = std::function<void(int x, std::string_view segment)>;

  MonitorLayout(int rowHeight, int digitWidth);

  [[nodiscard]] int RowHeight() const { return m_h; }
  [[nodiscard]] int DigitWidth() const { return m_w; }
  [[nodiscard]] const std::array<int, kTabCount>& TabStops() const { return m_stops; }
  // The first stop to the right of x.
  [[nodiscard]] int NextTabStop(int x) const;
  [[nodiscard]] int RowTop(int nRow) const { return kTopMargin + nRow * m_h; }
  // The rows [first, last) of a document of lineCount lines that reach into the band of
  // document y from top (inclusive) to bottom (exclusive).
  [[nodiscard]] std::pair<int, int> RowsIn(int top, int bottom, int lineCount) const;
  // Lays out one line from x = 5: `advance` gives the width of a run without tabs, `place`
  // (may be empty) receives each run with its x. Returns the drawn width.
  int LayOut(std::string_view text, const Advance& advance, const Place& place = {}) const;
  // The extent of a document of lineCount lines whose widest line is `widest` pixels wide,
  // grown from the stored extent (it never shrinks).
  [[nodiscard]] DocSize Extent(DocSize stored, int lineCount, int widest) const;

  // The scroll view's steps for a document of `total` pixels in one direction: a page is a
  // tenth of it, a line a tenth of a page (at least one pixel each).
  struct Steps {
    int page;
    int line;
  };
  [[nodiscard]] static Steps ScrollSteps(int total);

 private:
  int m_h;
  int m_w;
  std::array<int, kTabCount> m_stops{};
};

// A scroll bar that steps by the view's page and line steps while its handle shows how much of
// the document is in sight (Qt would size it from the page step).
//
// The range grows with every line; the bar repaints only what a change moves: around the old
// and new places of the handle's ends when only the handle moved or changed its length, nothing
// when the handle stayed (most lines of a long protocol), the whole bar when anything else
// about its look changed.
class MonitorScrollBar final : public QScrollBar {
  Q_OBJECT
 public:
  MonitorScrollBar(Qt::Orientation orientation, QWidget* parent);
  // The range [0, maximum] without rangeChanged: the scroll area lays itself out again on every
  // rangeChanged, and the range grows with every line; the view shows and hides the bars itself
  // (CQuorvixView::ShowBarsInRange). A value past the new maximum is brought back to it first,
  // with valueChanged.
  void SetMaximumQuietly(int maximum);
  void SetVisibleExtent(int pixels);

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override;
  void sliderChange(SliderChange change) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What the bar's picture depends on, apart from its size, the mouse and the style.
  struct Look {
    QRect handle;
    bool enabled = false;
    bool atMinimum = false;
    bool atMaximum = false;
    [[nodiscard]] bool SameApartFromHandle(const Look& other) const {
      return enabled == other.enabled && atMinimum == other.atMinimum && atMaximum == other.atMaximum;
    }
  };
  [[nodiscard]] Look CurrentLook() const;
  // Asks for a paint of what changed since the last paint.
  void UpdateChanged();
  // The part of the bar that differs when the handle moves from `before` to `after`.
  [[nodiscard]] QRect ChangedPart(const QRect& before, const QRect& after) const;

  int m_nVisible = 1;
  mutable std::optional<QStyleOptionSlider> m_option;  // CurrentLook()'s, kept between changes
  Look m_requested;  // as the paints asked for draw it
  bool m_bRequested = false;
};

// The monitor view: the document's lines, shown as Latin-1 in a fixed-width font on the tab
// stops above, in a scroll area whose extent only grows within a document.
//
// The view shows the document as it stood at its last update: each update takes a copy of the
// lines that are new or changed (the document only appends; its header line and its last line
// can still change) and repaints their rows only, and a paint draws from those copies, so a
// paint that comes between (a status pane repainted at once while a line is being handled)
// shows the last whole state, never a line half prepared. Each line is measured once; the rows
// in sight keep their laid-out text (QStaticText per run between tabs), built when a row comes
// into sight and again only when its line changes. So a line costs the same at the end of a
// long protocol as at the start of a short one.
//
// It shows the lines the document holds (CQuorvixDoc keeps only the newest): row 0 is the
// oldest of them, line ShownFirstLine(). When the document has dropped lines since the last
// update, the rows move up by as many and the scroll position with them, so that what is in
// sight stays in place; at the end of the document (following the newest lines) and at its
// top the text in sight moves up instead.
class CQuorvixView final : public QAbstractScrollArea, public IDocumentObserver {
  Q_OBJECT
 public:
  explicit CQuorvixView(CQuorvixDoc& doc, QWidget* parent = nullptr);
  ~CQuorvixView() override;
  CQuorvixView(const CQuorvixView&) = delete;
  CQuorvixView& operator=(const CQuorvixView&) = delete;

  // The lines or the extent changed: take the new and changed lines, grow the extent, repaint
  // their rows.
  void OnUpdate() override;
  // A new document: forget the lines, scroll sizes from the document's extent.
  void OnInitialUpdate() override;

  [[nodiscard]] const MonitorLayout& Layout() const { return m_layout; }
  // The drawn width in pixels of the line in row nRow (measured once); 0 past the end.
  [[nodiscard]] int LineWidth(int nRow);
  // The rows the view shows, the document's number of the line in row 0, and the text it
  // shows in row nRow (empty past the end).
  [[nodiscard]] int ShownLineCount() const { return static_cast<int>(m_lines.size()); }
  [[nodiscard]] std::int64_t ShownFirstLine() const { return m_nFirst; }
  [[nodiscard]] const std::string& ShownText(int nRow) const;
  // Whether rows are drawn from the font's glyphs placed by the advance table (no shaping).
  [[nodiscard]] bool DrawsFromGlyphTable() const { return m_bGlyphTable; }
  // How many rows the last paint drew, and how many of them had to be laid out afresh.
  [[nodiscard]] int LastPaintedRows() const { return m_nPaintedRows; }
  [[nodiscard]] int LastLaidOutRows() const { return m_nLaidOutRows; }
  // How many times the view has painted.
  [[nodiscard]] int Paints() const { return m_nPaints; }
  // The font that stands in for the counter monitor's system font.
  [[nodiscard]] static QFont MonitorFont();

  // ---- What the user chooses in the View menu (all off at first) ----
  // Follow new lines: while the newest line is in sight, a new line is kept in sight (a line
  // that would fall below the view scrolls it by half its height, the extent having that
  // much room below the newest line); scrolled up away from it, the view stays where it is
  // until the user is back there.
  // Off: the view stays where it is (at the top of each new protocol).
  // While it follows, the lines the document adds are taken at once and shown at the view's
  // next frame, at most one every kFollowFrameMs: the scroll bars take their new sizes, the
  // view jumps as it would have for each line alone, and only the new rows are repainted. The
  // frame comes with the first line after the interval (drawn and sent to the screen with what
  // the window shows for that line), or one more interval later when no line has come. Its
  // timer is a single shot that the first new line starts: an idle view has none.
  void SetFollowNewLines(bool bFollow);
  [[nodiscard]] bool FollowsNewLines() const { return m_bFollow; }
  static constexpr int kFollowFrameMs = 100;
  // Whether lines taken wait for the next frame, and that frame shown now.
  [[nodiscard]] bool FramePending() const { return m_bFramePending; }
  void ShowPendingFrame();
  // Keep the ended protocol: at a new document after a protocol with an output file, its
  // lines stay in sight below a mark that names the file, until the next document's first
  // received line. Turned off while one is kept, the view shows the new document at once.
  void SetKeepEndedProtocol(bool bKeep);
  [[nodiscard]] bool KeepsEndedProtocol() const { return m_bKeep; }
  [[nodiscard]] bool ShowsEndedProtocol() const { return m_bKept; }
  // The text of the mark under an ended protocol kept in sight ("" when none is kept).
  [[nodiscard]] QString EndedMark() const;
  // Arrival times: a column at the left of each line with the time the document stamped it
  // with (hh:mm:ss); the header line shows the date of the line below, and a line whose date
  // differs from the line's above shows its date. The lines keep their tab stops after it.
  void SetArrivalTimes(bool bShow);
  [[nodiscard]] bool ShowsArrivalTimes() const { return m_bTimes; }
  // What the column shows in row nRow ("" for none), and the whole date and time of that
  // row's line (its tool tip).
  [[nodiscard]] QString ArrivalText(int nRow) const;
  [[nodiscard]] QString ArrivalToolTip(int nRow) const;
  // The width of the column in pixels, 0 while it is hidden.
  [[nodiscard]] int ArrivalColumnWidth() const { return m_bTimes ? m_nTimeWidth : 0; }

  // ---- Selection, copy and find ----
  // A place in the text: the document's line number and the index of a character in the text
  // the view shows for it (0 before the first, its length after the last).
  struct TextPos {
    std::int64_t line = 0;
    int column = 0;
    friend bool operator==(const TextPos&, const TextPos&) = default;
    friend auto operator<=>(const TextPos&, const TextPos&) = default;
  };
  // The text from `from` to `to` (lines, as a terminal selects them with the mouse).
  void SelectText(TextPos from, TextPos to);
  // The rectangle from line `first` to line `last` and, across them, the characters whose
  // middle lies between x1 and x2, in pixels of the text from its left edge (as Alt and the
  // mouse select it).
  void SelectRectangle(std::int64_t first, std::int64_t last, int x1, int x2);
  void SelectAll();
  void ClearSelection();
  [[nodiscard]] bool HasSelection() const;
  // The selection as it is copied: its lines joined by line feeds, the fields of each line
  // with a tab between them as the counter separated them (its commas); a rectangle's rows
  // have no tab at either end. Latin-1, as shown.
  [[nodiscard]] QString SelectedText() const;
  // Puts SelectedText() on the clipboard (and the X selection); false when nothing is selected.
  bool CopySelection();
  // The place under a point of the viewport: the nearest gap between two characters.
  [[nodiscard]] TextPos PosAt(QPoint viewportPoint) const;
  // The left edge of character `column` of row nRow, in pixels of the text from its left edge.
  [[nodiscard]] int CharacterLeft(int nRow, int column) const;

  [[nodiscard]] MonitorFindBar* FindBar() const { return m_pFindBar; }
  void OpenFindBar();
  // Finds the next (or the previous) match of the find bar's text after (before) the one found
  // last, or from the rows in sight; past the last line it goes on from the first (past the
  // first from the last) and says so. The match is selected and scrolled into sight.
  bool FindNext(bool forward);
  // Where the match found last begins.
  [[nodiscard]] std::optional<TextPos> FoundAt() const { return m_found; }
  // The matches of the find bar's text in row nRow (start columns), as they are highlighted.
  [[nodiscard]] std::vector<int> MatchesIn(int nRow) const;
  // The menu the right button opens (Copy, Select all, Find...).
  [[nodiscard]] QMenu* ContextMenu() const { return m_pMenu; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Line {
    std::string text;  // as the document held it at the last update
    int width = 0;
    std::optional<LocalTime> arrival;
  };
  enum class Selecting { kNone, kText, kRectangle };
  struct Run {
    int x = 0;
    QStaticText text;
  };
  struct Shaped {
    std::string text;  // the text the runs were laid out from
    std::vector<Run> runs;
    QGlyphRun glyphs;  // the whole row, when the font's glyphs are placed from the tables
    bool laidOut = false;
    QString timeText;      // the arrival column's text the glyphs below were placed for
    QGlyphRun timeGlyphs;  // empty: drawn as text
  };
  // Takes the document's new and changed lines; false when nothing changed. With bMayWait, a
  // view that follows shows them at its next frame.
  bool Take(bool bMayWait = false);
  void TakeLine(std::size_t nRow);
  // Forgets the rows of lines the document has dropped; true when what is in sight moved.
  bool DropOldRows();
  void GrowExtent();
  // The document's extent grown for the lines taken; the scroll bars and the position set from
  // it, the newest line kept in sight while following (as it would have been for each row
  // after the first fromRows had come alone; -1: the newest row alone).
  void SetDocExtent();
  void ShowExtent(int fromRows = -1);
  // Lines [first, end) of the document to repaint at the next frame.
  void WaitForFrame(std::int64_t first, std::int64_t end);
  void DropPendingFrame();
  void SetScrollSizes(DocSize size);
  // A bar is shown while it has a range (its policy always on) and hidden while it has none
  // (always off), so the scroll area lays itself out only when a bar gains or loses its range.
  [[nodiscard]] static Qt::ScrollBarPolicy PolicyFor(const QScrollBar* bar);
  [[nodiscard]] bool BarsInRangeChanged() const;
  void ShowBarsInRange();
  // While the document holds the header line and one received line, the view shows its top.
  void ShowTopOfNewProtocol();
  void ResetMetrics();
  void Forget();
  void RepaintRow(int nLine);
  void RepaintRows(int first, int end);
  [[nodiscard]] int Advance(std::string_view run) const;
  const Shaped& ShapedRow(int nLine);
  // The glyphs of a line placed on the tab stops from the tables; false when a character of
  // it needs shaping.
  bool PlaceGlyphs(std::string_view text, QGlyphRun& row) const;
  void TrimShaped(int first, int end);
  // The extent the scroll bars show: the document's, or the kept protocol's.
  [[nodiscard]] DocSize ShownExtent() const;
  // The row of a document line (may lie outside the rows held).
  [[nodiscard]] int RowOf(std::int64_t line) const { return static_cast<int>(line - m_nFirst); }
  void EndKeeping();
  // Whether the bottom of the newest row is in sight; scrolls down just far enough that it is.
  [[nodiscard]] bool NewestInSight() const;
  void KeepNewestInSight(int fromRows = -1);
  // The room below the newest line while following: half the view in whole rows.
  [[nodiscard]] int FollowRoom() const;
  void MeasureTimeColumn();
  // The left edge of each character of a text and its end, in pixels from the text's left
  // edge (tabs reach to their stop).
  [[nodiscard]] std::vector<int> Edges(std::string_view text) const;
  // The selected columns [from, to) of row nRow; from == to when none.
  [[nodiscard]] std::pair<int, int> SelectedColumns(int nRow) const;
  void LayOutFindBar();
  void ScrollIntoSight(int nRow, int left, int right);
  void DragTo(QPoint viewportPoint);
  [[nodiscard]] std::size_t FindIn(std::string_view text, std::size_t from) const;
  [[nodiscard]] std::size_t FindBackIn(std::string_view text, std::size_t before) const;
  // The find bar's text as Latin-1 bytes; none while it is empty or has a character the
  // monitor cannot show.
  [[nodiscard]] const std::optional<std::string>& Needle() const { return m_needle; }
  void TakeCriteria();

  CQuorvixDoc& m_doc;
  MonitorScrollBar* m_pHorizontal = nullptr;
  MonitorScrollBar* m_pVertical = nullptr;
  MonitorLayout m_layout{16, 8};
  // Advance of each byte, when the font gives every run the sum of its characters' advances.
  std::array<int, 256> m_advance{};
  bool m_bAdvanceTable = false;
  // The font's glyph of each byte with an advance, when its own glyphs cover all of them: a row
  // is then placed from the tables without shaping its text.
  QRawFont m_rawFont;
  std::array<quint32, 256> m_glyph{};
  bool m_bGlyphTable = false;
  std::deque<Line> m_lines;  // row n: the document's line m_nFirst + n
  std::int64_t m_nFirst = 0;
  std::unordered_map<int, Shaped> m_shaped;
  int m_nWidest = 0;
  int m_nPaintedRows = 0;
  int m_nLaidOutRows = 0;
  int m_nPaints = 0;
  bool m_bPainting = false;
  bool m_bShifting = false;  // the scroll position follows rows that moved up
  bool m_bBarsPending = false;  // ShowBarsInRange() is waiting in the event loop

  bool m_bFollow = false;
  QTimer* m_pFrame = nullptr;      // single shot: the next frame of a view that follows
  bool m_bFramePending = false;
  bool m_bFrameDue = false;          // the interval has passed: the next line shows the frame
  std::int64_t m_nPendingFirst = 0;  // the document lines [first, end) its rows repaint
  std::int64_t m_nPendingEnd = 0;
  bool m_bPendingHeader = false;     // and the header line (its arrival column's date)
  std::int64_t m_nShownEnd = 0;      // one past the newest line the last frame showed
  bool m_bAtNewest = true;       // the newest row was in sight at the last update or scroll
  bool m_bKeep = false;
  bool m_bKept = false;          // the lines shown are an ended protocol's
  bool m_bSawWriter = false;     // at the last update the document had a writer
  QString m_keptMark;
  bool m_bTimes = false;
  int m_nTimeWidth = 0;

  Selecting m_selecting = Selecting::kNone;  // what the selection is
  bool m_bDragging = false;
  TextPos m_anchor;  // where the text selection began
  TextPos m_cursor;  // where it ends
  int m_nAnchorX = 0;  // the rectangle's columns, in pixels of the text
  int m_nCursorX = 0;
  MonitorFindBar* m_pFindBar = nullptr;
  QMenu* m_pMenu = nullptr;
  QAction* m_pCopyAction = nullptr;
  std::optional<TextPos> m_found;  // the start of the match found last
  std::optional<std::string> m_needle;
  bool m_bMatchCase = false;
  QTimer* m_pAutoScroll = nullptr;  // scrolls on while a drag holds the pointer outside
  QPoint m_dragPoint;
};

#pragma once

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "document/CQuorvixDoc.h"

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
class MonitorScrollBar final : public QScrollBar {
  Q_OBJECT
 public:
  MonitorScrollBar(Qt::Orientation orientation, QWidget* parent);
  void SetVisibleExtent(int pixels);

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override;

 private:
  int m_nVisible = 1;
};

// The monitor view: the document's lines, shown as Latin-1 in a fixed-width font on the tab
// stops above, in a scroll area whose extent only grows within a document. It measures each
// line once (the document only appends, and only its last line can still grow) and paints
// only the rows in sight, so a line costs the same at the end of a long protocol as at the
// start of a short one.
class CQuorvixView final : public QAbstractScrollArea, public IDocumentObserver {
  Q_OBJECT
 public:
  explicit CQuorvixView(CQuorvixDoc& doc, QWidget* parent = nullptr);
  ~CQuorvixView() override;
  CQuorvixView(const CQuorvixView&) = delete;
  CQuorvixView& operator=(const CQuorvixView&) = delete;

  // The lines or the extent changed: measure the new lines, grow the extent, repaint.
  void OnUpdate() override;
  // A new document: forget the measurements, scroll sizes from the document's extent.
  void OnInitialUpdate() override;

  [[nodiscard]] const MonitorLayout& Layout() const { return m_layout; }
  // The drawn width of line nLine in pixels (measured once).
  [[nodiscard]] int LineWidth(int nLine);
  // How many rows the last paint drew.
  [[nodiscard]] int LastPaintedRows() const { return m_nPaintedRows; }
  // The font that stands in for the counter monitor's system font.
  [[nodiscard]] static QFont MonitorFont();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Measured {
    int width = 0;
    std::size_t length = 0;
  };
  void Measure();
  void GrowExtent();
  void SetScrollSizes(DocSize size);
  // While the document holds the header line and one received line, the view shows its top.
  void ShowTopOfNewProtocol();
  void ResetMetrics();
  [[nodiscard]] int Advance(std::string_view run) const;

  CQuorvixDoc& m_doc;
  MonitorScrollBar* m_pHorizontal = nullptr;
  MonitorScrollBar* m_pVertical = nullptr;
  MonitorLayout m_layout{16, 8};
  std::vector<Measured> m_measured;
  int m_nWidest = 0;
  int m_nPaintedRows = 0;
};

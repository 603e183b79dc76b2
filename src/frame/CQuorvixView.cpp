#include "frame/CQuorvixView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {
constexpr std::array<int, MonitorLayout::kTabCount> kStopDigits = {3, 7, 12, 18, 30, 42, 54, 66, 78, 90};
constexpr int kNewDocumentLines = 2;  // the header line and the first received line

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

MonitorLayout::MonitorLayout(int rowHeight, int digitWidth)
    : m_h(std::max(1, rowHeight)), m_w(std::max(1, digitWidth)) {
  for (std::size_t i = 0; i < m_stops.size(); ++i) m_stops[i] = kStopDigits[i] * m_w + kLeftMargin;
}

int MonitorLayout::NextTabStop(int x) const {
  for (const int stop : m_stops) {
    if (stop > x) return stop;
  }
  const int column = kColumnAfterLastStop * m_w;
  const int last = m_stops.back();
  return last + (FloorDiv(x - last, column) + 1) * column;
}

std::pair<int, int> MonitorLayout::RowsIn(int top, int bottom, int lineCount) const {
  const int first = std::clamp(FloorDiv(top - kTopMargin, m_h), 0, lineCount);
  const int end = std::clamp(FloorDiv(bottom - 1 - kTopMargin, m_h) + 1, first, lineCount);
  return {first, end};
}

int MonitorLayout::LayOut(std::string_view text, const Advance& advance, const Place& place) const {
  int x = kLeftMargin;
  for (;;) {
    const std::size_t tab = text.find('\t');
    const std::string_view run = text.substr(0, tab);
    if (!run.empty()) {
      if (place) place(x, run);
      x += advance(run);
    }
    if (tab == std::string_view::npos) break;
    x = NextTabStop(x);
    text.remove_prefix(tab + 1);
  }
  return x - kLeftMargin;
}

DocSize MonitorLayout::Extent(DocSize stored, int lineCount, int widest) const {
  DocSize size = stored;
  if (widest + 2 * kLeftMargin > size.cx) size.cx = widest + 2 * kLeftMargin;
  const int height = (lineCount + 1) * m_h + kTopMargin;
  if (height > size.cy) size.cy = height;
  return size;
}

MonitorLayout::Steps MonitorLayout::ScrollSteps(int total) {
  const int page = std::max(1, total / 10);
  return {page, std::max(1, page / 10)};
}

MonitorScrollBar::MonitorScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  // Drawn on the window's colour that shows beneath it: a part of the bar repainted leaves the
  // scroll area and the window behind it be.
  setAutoFillBackground(true);
}

void MonitorScrollBar::SetMaximumQuietly(int maximum) {
  // A value past the new end comes back to it first, with valueChanged as ever, so that the
  // scroll area moves what it shows.
  if (value() > maximum) setValue(maximum);
  const QSignalBlocker quiet(this);
  setRange(0, maximum);
}

void MonitorScrollBar::SetVisibleExtent(int pixels) {
  if (pixels == m_nVisible) return;
  m_nVisible = std::max(1, pixels);
  UpdateChanged();
}

void MonitorScrollBar::initStyleOption(QStyleOptionSlider* option) const {
  QScrollBar::initStyleOption(option);
  // The style sizes the handle (and maps the mouse onto the range) from this value alone.
  option->pageStep = m_nVisible;
}

MonitorScrollBar::Look MonitorScrollBar::CurrentLook() const {
  // The style places the handle from the bar's size, orientation and numbers; the rest of the
  // option (palette, font, state) is taken once until the bar's size or look changes.
  if (!m_option.has_value()) {
    m_option.emplace();
    initStyleOption(&*m_option);
  }
  QStyleOptionSlider& option = *m_option;
  option.rect = rect();
  option.minimum = minimum();
  option.maximum = maximum();
  option.sliderPosition = sliderPosition();
  option.sliderValue = value();
  option.singleStep = singleStep();
  option.pageStep = m_nVisible;
  option.upsideDown = invertedAppearance();
  Look look;
  look.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  look.enabled = isEnabled() && minimum() < maximum();
  look.atMinimum = value() <= minimum();
  look.atMaximum = value() >= maximum();
  return look;
}

void MonitorScrollBar::UpdateChanged() {
  const Look now = CurrentLook();
  if (!m_bRequested || !now.SameApartFromHandle(m_requested)) {
    update();
  } else if (now.handle != m_requested.handle) {
    update(ChangedPart(m_requested.handle, now.handle));
  }
  // What the screen shows once the paints asked for so far are done. A paint may come after
  // more changes and draw a later look into those parts; each change asks for the parts it
  // moves from the look before, so every part that differs is drawn again all the same.
  m_requested = now;
  m_bRequested = true;
}

QRect MonitorScrollBar::ChangedPart(const QRect& before, const QRect& after) const {
  // The handle is drawn the same all along its length; what a change of one end alters lies
  // around the two places of that end (its outline, shadow and rounded corners a few pixels
  // deep). Most lines only move one end, and a tall handle repainted whole is a large fill on
  // every line.
  constexpr int kEnd = 4;
  const bool vertical = orientation() == Qt::Vertical;
  const auto start = [vertical](const QRect& r) { return vertical ? r.top() : r.left(); };
  const auto end = [vertical](const QRect& r) { return vertical ? r.bottom() : r.right(); };
  const auto across = [vertical](const QRect& r) {
    return vertical ? std::make_pair(r.left(), r.width()) : std::make_pair(r.top(), r.height());
  };
  if (before.isEmpty() || after.isEmpty() || across(before) != across(after)) return rect();
  int from = 0;
  int to = 0;
  if (start(before) == start(after)) {
    from = std::min(end(before), end(after));
    to = std::max(end(before), end(after));
  } else if (end(before) == end(after)) {
    from = std::min(start(before), start(after));
    to = std::max(start(before), start(after));
  } else {
    from = std::min(start(before), start(after));
    to = std::max(end(before), end(after));
  }
  from -= kEnd;
  to += kEnd;
  const QRect part = vertical ? QRect(0, from, width(), to - from + 1) : QRect(from, 0, to - from + 1, height());
  return part.intersected(rect());
}

void MonitorScrollBar::sliderChange(SliderChange change) {
  if (change == SliderStepsChange) return;  // the steps do not show
  if (change == SliderOrientationChange) {
    m_bRequested = false;
    m_option.reset();
    QScrollBar::sliderChange(change);
    return;
  }
  UpdateChanged();
}

void MonitorScrollBar::resizeEvent(QResizeEvent* event) {
  m_bRequested = false;  // drawn whole at its new size
  m_option.reset();
  QScrollBar::resizeEvent(event);
}

void MonitorScrollBar::changeEvent(QEvent* event) {
  m_bRequested = false;  // a new style, palette or state is drawn whole
  m_option.reset();
  QScrollBar::changeEvent(event);
}

CQuorvixView::CQuorvixView(CQuorvixDoc& doc, QWidget* parent) : QAbstractScrollArea(parent), m_doc(doc) {
  setObjectName(QStringLiteral("monitorView"));
  m_pHorizontal = new MonitorScrollBar(Qt::Horizontal, this);
  m_pVertical = new MonitorScrollBar(Qt::Vertical, this);
  setHorizontalScrollBar(m_pHorizontal);
  setVerticalScrollBar(m_pVertical);
  setFont(MonitorFont());
  QPalette colours = viewport()->palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::black);
  viewport()->setPalette(colours);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  ResetMetrics();
  m_doc.AddObserver(this);
  (void)Take();
  SetScrollSizes(m_doc.m_sizeDoc);
  ShowBarsInRange();
}

CQuorvixView::~CQuorvixView() { m_doc.RemoveObserver(this); }

QFont CQuorvixView::MonitorFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(10);
  // Whole-pixel advances, so that a run of n digits is n digit widths wide, as the tab stops
  // assume.
  font.setHintingPreference(QFont::PreferFullHinting);
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  return font;
}

int CQuorvixView::Advance(std::string_view run) const {
  if (m_bAdvanceTable) {
    int x = 0;
    bool table = true;
    for (const char c : run) {
      const int advance = m_advance[static_cast<unsigned char>(c)];
      table = table && advance >= 0;
      x += advance;
    }
    if (table) return x;
  }
  return fontMetrics().horizontalAdvance(QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())));
}

void CQuorvixView::ResetMetrics() {
  const QFontMetrics metrics = fontMetrics();
  // The character height without the leading, and the width of the digit 0.
  m_layout = MonitorLayout(metrics.height(), metrics.horizontalAdvance(QLatin1Char('0')));
  // A run of printable characters is as wide as the sum of their advances in a font without
  // kerning; that is checked on all of them side by side and on pairs that kern in
  // proportional fonts, else every run is measured whole. A run with a control character is
  // always measured whole (-1 in the table), and so is one with a soft hyphen, which takes no
  // room inside a run although it has an advance of its own.
  std::string all;
  constexpr int kSoftHyphen = 0xAD;
  for (int c = 0; c < 256; ++c) {
    const bool printable = ((c >= 0x20 && c < 0x7F) || c >= 0xA0) && c != kSoftHyphen;
    m_advance[static_cast<std::size_t>(c)] = printable ? metrics.horizontalAdvance(QChar(c)) : -1;
    if (printable) all += static_cast<char>(c);
  }
  all += "AVATToWaYo.,1.1";
  m_bAdvanceTable = false;
  const int whole = Advance(all);
  m_bAdvanceTable = true;
  m_bAdvanceTable = Advance(all) == whole;

  // Whole-pixel advances that add up, and a glyph of the font's own for every character with
  // an advance: a row's glyphs go where the table puts them, as shaping would put them.
  m_rawFont = QRawFont::fromFont(font());
  m_glyph.fill(0);
  m_bGlyphTable = m_bAdvanceTable && m_rawFont.isValid();
  for (int c = 0; c < 256 && m_bGlyphTable; ++c) {
    if (m_advance[static_cast<std::size_t>(c)] < 0) continue;
    const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(QString(QChar(c)));
    m_bGlyphTable = glyphs.size() == 1 && glyphs.front() != 0;
    if (m_bGlyphTable) m_glyph[static_cast<std::size_t>(c)] = glyphs.front();
  }
}

void CQuorvixView::Forget() {
  m_lines.clear();
  m_nFirst = m_doc.GetFirstLine();
  m_shaped.clear();
  m_nWidest = 0;
}

const std::string& CQuorvixView::ShownText(int nRow) const {
  static const std::string kNone;
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return kNone;
  return m_lines[static_cast<std::size_t>(nRow)].text;
}

void CQuorvixView::TakeLine(std::size_t nRow) {
  Line& line = m_lines[nRow];
  line.text = m_doc.GetLine(m_nFirst + static_cast<std::int64_t>(nRow));
  line.width = m_layout.LayOut(line.text, [this](std::string_view run) { return Advance(run); });
  m_nWidest = std::max(m_nWidest, line.width);
}

bool CQuorvixView::DropOldRows() {
  const std::int64_t first = m_doc.GetFirstLine();
  if (first <= m_nFirst) return false;
  const std::int64_t dropped = first - m_nFirst;
  const std::size_t gone = static_cast<std::size_t>(std::min<std::int64_t>(dropped, static_cast<std::int64_t>(m_lines.size())));
  m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(gone));
  m_nFirst = first;
  // The rows laid out keep their layout under their new row numbers.
  std::unordered_map<int, Shaped> shifted;
  for (auto& [row, shaped] : m_shaped) {
    if (row >= dropped) shifted.emplace(static_cast<int>(row - dropped), std::move(shaped));
  }
  m_shaped = std::move(shifted);
  const std::int64_t pixels = dropped * m_layout.RowHeight();
  if (m_pVertical->maximum() > 0 && m_pVertical->value() == m_pVertical->maximum()) {
    // At the end the view follows the newest lines: the text in sight moves up.
    if (pixels >= viewport()->height()) return true;
    viewport()->scroll(0, -static_cast<int>(pixels));
    return false;
  }
  const std::int64_t want = m_pVertical->value() - pixels;
  m_bShifting = true;
  m_pVertical->setValue(static_cast<int>(std::max<std::int64_t>(want, 0)));
  m_bShifting = false;
  return want < 0;
}

bool CQuorvixView::Take() {
  const std::int64_t docCount = m_doc.GetLineCount();
  bool all = false;
  if (m_nFirst > m_doc.GetFirstLine() || m_nFirst + static_cast<std::int64_t>(m_lines.size()) > docCount) {
    // The document was emptied without telling its views.
    Forget();
    all = true;
  }
  if (DropOldRows()) all = true;
  const std::size_t count = static_cast<std::size_t>(docCount - m_nFirst);
  std::vector<int> changed;
  // Of the lines taken before, only the header line (the protocol's header is added to it)
  // and the last line (a transmission error marker is appended to it, the display copy is
  // prepared) can have changed since.
  const std::size_t taken = m_lines.size();
  const auto recheck = [&](std::size_t n) {
    if (m_lines[n].text == m_doc.GetLine(m_nFirst + static_cast<std::int64_t>(n))) return;
    TakeLine(n);
    changed.push_back(static_cast<int>(n));
  };
  if (taken > 0 && m_nFirst == 0) recheck(0);
  if (taken > 1) recheck(taken - 1);
  m_lines.resize(count);
  for (std::size_t n = taken; n < count; ++n) {
    TakeLine(n);
    changed.push_back(static_cast<int>(n));
  }
  GrowExtent();
  if (all) {
    viewport()->update();
  } else {
    for (const int n : changed) RepaintRow(n);
  }
  return all || !changed.empty();
}

void CQuorvixView::RepaintRow(int nLine) {
  const QRect row(0, m_layout.RowTop(nLine) - m_pVertical->value(), viewport()->width(), m_layout.RowHeight());
  const QRect inSight = row.intersected(viewport()->rect());
  if (!inSight.isEmpty()) viewport()->update(inSight);
}

int CQuorvixView::LineWidth(int nRow) {
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return 0;
  return m_lines[static_cast<std::size_t>(nRow)].width;
}

void CQuorvixView::GrowExtent() {
  const DocSize size = m_layout.Extent(m_doc.m_sizeDoc, static_cast<int>(m_lines.size()), m_nWidest);
  m_doc.SetDocSize(size.cx, size.cy);
  SetScrollSizes(m_doc.m_sizeDoc);
  ShowTopOfNewProtocol();
}

void CQuorvixView::ShowTopOfNewProtocol() {
  // A new protocol's first line has arrived: show the top, wherever the previous protocol
  // had been scrolled to.
  if (m_nFirst != 0 || m_lines.size() != kNewDocumentLines) return;
  m_pHorizontal->setValue(0);
  m_pVertical->setValue(0);
}

void CQuorvixView::SetScrollSizes(DocSize size) {
  const QSize visible = viewport()->size();
  const auto set = [](MonitorScrollBar* bar, int total, int inSight) {
    const MonitorLayout::Steps steps = MonitorLayout::ScrollSteps(total);
    bar->SetMaximumQuietly(std::max(0, total - inSight));
    bar->setPageStep(steps.page);
    bar->setSingleStep(steps.line);
    bar->SetVisibleExtent(inSight);
  };
  set(m_pHorizontal, size.cx, visible.width());
  set(m_pVertical, size.cy, visible.height());
  // A bar that gains or loses its range is shown or hidden from the event loop, as the scroll
  // area itself does after a change of range: laying the scroll area out here could resize the
  // viewport in the middle of a resize of its own.
  if (BarsInRangeChanged() && !m_bBarsPending) {
    m_bBarsPending = true;
    QMetaObject::invokeMethod(this, [this] { ShowBarsInRange(); }, Qt::QueuedConnection);
  }
}

Qt::ScrollBarPolicy CQuorvixView::PolicyFor(const QScrollBar* bar) {
  return bar->minimum() < bar->maximum() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
}

bool CQuorvixView::BarsInRangeChanged() const {
  return horizontalScrollBarPolicy() != PolicyFor(m_pHorizontal) || verticalScrollBarPolicy() != PolicyFor(m_pVertical);
}

void CQuorvixView::ShowBarsInRange() {
  m_bBarsPending = false;
  // Each policy set lays the scroll area out at once (when it is shown); the viewport's new
  // size may give the other bar its range or take it, so each is looked at after the other.
  if (horizontalScrollBarPolicy() != PolicyFor(m_pHorizontal)) setHorizontalScrollBarPolicy(PolicyFor(m_pHorizontal));
  if (verticalScrollBarPolicy() != PolicyFor(m_pVertical)) setVerticalScrollBarPolicy(PolicyFor(m_pVertical));
}

void CQuorvixView::OnUpdate() { (void)Take(); }

void CQuorvixView::OnInitialUpdate() {
  Forget();
  (void)Take();
  SetScrollSizes(m_doc.m_sizeDoc);
  viewport()->update();
}

const CQuorvixView::Shaped& CQuorvixView::ShapedRow(int nLine) {
  const std::string& text = m_lines[static_cast<std::size_t>(nLine)].text;
  Shaped& shaped = m_shaped[nLine];
  if (shaped.laidOut && shaped.text == text) return shaped;
  shaped.laidOut = true;
  shaped.text = text;
  shaped.runs.clear();
  shaped.glyphs = QGlyphRun();
  ++m_nLaidOutRows;
  if (m_bGlyphTable && PlaceGlyphs(text, shaped.glyphs)) return shaped;
  const QFont& monitorFont = font();
  m_layout.LayOut(text, [this](std::string_view run) { return Advance(run); }, [&](int x, std::string_view run) {
    QStaticText laidOut(QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())));
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), monitorFont);
    shaped.runs.push_back(Run{x, std::move(laidOut)});
  });
  return shaped;
}

bool CQuorvixView::PlaceGlyphs(std::string_view text, QGlyphRun& row) const {
  QList<quint32> glyphs;
  QList<QPointF> positions;
  glyphs.reserve(static_cast<qsizetype>(text.size()));
  positions.reserve(static_cast<qsizetype>(text.size()));
  bool placed = true;
  m_layout.LayOut(text, [this](std::string_view run) { return Advance(run); }, [&](int x, std::string_view run) {
    for (const char c : run) {
      const auto byte = static_cast<unsigned char>(c);
      const int advance = m_advance[byte];
      if (advance < 0) placed = false;  // a control character or a soft hyphen: shaped
      if (!placed) return;
      glyphs.push_back(m_glyph[byte]);
      positions.push_back(QPointF(x, 0));
      x += advance;
    }
  });
  if (!placed) return false;
  row.setRawFont(m_rawFont);
  row.setGlyphIndexes(glyphs);
  row.setPositions(positions);
  return true;
}

void CQuorvixView::TrimShaped(int first, int end) {
  // Rows kept laid out: those in sight and a screenful either side.
  const int margin = std::max(16, end - first);
  if (static_cast<int>(m_shaped.size()) <= 3 * margin) return;
  for (auto it = m_shaped.begin(); it != m_shaped.end();) {
    if (it->first < first - margin || it->first >= end + margin) it = m_shaped.erase(it);
    else ++it;
  }
}

void CQuorvixView::paintEvent(QPaintEvent* event) {
  m_bPainting = true;
  ++m_nPaints;
  ShowTopOfNewProtocol();
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(Qt::black);
  const int ox = m_pHorizontal->value();
  const int oy = m_pVertical->value();
  const QRect dirty = event->rect();
  const auto [first, end] = m_layout.RowsIn(oy + dirty.top(), oy + dirty.bottom() + 1, static_cast<int>(m_lines.size()));
  m_nLaidOutRows = 0;
  const int ascent = painter.fontMetrics().ascent();
  for (int i = first; i < end; ++i) {
    const int top = m_layout.RowTop(i) - oy;
    const Shaped& shaped = ShapedRow(i);
    if (!shaped.glyphs.isEmpty()) {
      painter.drawGlyphRun(QPointF(-ox, top + ascent), shaped.glyphs);
      continue;
    }
    for (const Run& run : shaped.runs) {
      if (run.x - ox > dirty.right()) break;
      painter.drawStaticText(run.x - ox, top, run.text);
    }
  }
  m_nPaintedRows = end - first;
  TrimShaped(first, end);
  m_bPainting = false;
}

void CQuorvixView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SetScrollSizes(m_doc.m_sizeDoc);
}

void CQuorvixView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ResetMetrics();
    m_shaped.clear();
    m_nWidest = 0;
    for (std::size_t n = 0; n < m_lines.size(); ++n) TakeLine(n);
    GrowExtent();
    viewport()->update();
  }
}

void CQuorvixView::scrollContentsBy(int dx, int dy) {
  // Outside a paint the pixels in sight move and only the rows that come into sight are
  // drawn; a paint that returns to the top draws everything again.
  if (m_bShifting) return;  // the rows moved with the position: the pixels in sight stay
  if (m_bPainting) viewport()->update();
  else viewport()->scroll(dx, dy);
}

#include "frame/CQuorvixView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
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

MonitorScrollBar::MonitorScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

void MonitorScrollBar::SetVisibleExtent(int pixels) {
  if (pixels == m_nVisible) return;
  m_nVisible = std::max(1, pixels);
  update();
}

void MonitorScrollBar::initStyleOption(QStyleOptionSlider* option) const {
  QScrollBar::initStyleOption(option);
  // The style sizes the handle (and maps the mouse onto the range) from this value alone.
  option->pageStep = m_nVisible;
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
  SetScrollSizes(m_doc.m_sizeDoc);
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
  return fontMetrics().horizontalAdvance(QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())));
}

void CQuorvixView::ResetMetrics() {
  const QFontMetrics metrics = fontMetrics();
  // The character height without the leading, and the width of the digit 0.
  m_layout = MonitorLayout(metrics.height(), metrics.horizontalAdvance(QLatin1Char('0')));
  m_measured.clear();
  m_nWidest = 0;
}

void CQuorvixView::Measure() {
  const int count = m_doc.GetLineCount();
  if (static_cast<int>(m_measured.size()) > count) {
    // The document was emptied without telling its views.
    m_measured.clear();
    m_nWidest = 0;
  }
  // The last measured line may have grown since (a transmission error marker is appended to
  // it); every earlier line is final.
  std::size_t from = m_measured.size();
  if (from > 0 && m_doc.GetLine(static_cast<int>(from - 1)).size() != m_measured[from - 1].length) --from;
  m_measured.resize(static_cast<std::size_t>(count));
  const auto advance = [this](std::string_view run) { return Advance(run); };
  for (std::size_t i = from; i < m_measured.size(); ++i) {
    const std::string& line = m_doc.GetLine(static_cast<int>(i));
    m_measured[i] = Measured{m_layout.LayOut(line, advance), line.size()};
    m_nWidest = std::max(m_nWidest, m_measured[i].width);
  }
}

int CQuorvixView::LineWidth(int nLine) {
  Measure();
  if (nLine < 0 || nLine >= static_cast<int>(m_measured.size())) return 0;
  return m_measured[static_cast<std::size_t>(nLine)].width;
}

void CQuorvixView::GrowExtent() {
  Measure();
  const DocSize size = m_layout.Extent(m_doc.m_sizeDoc, m_doc.GetLineCount(), m_nWidest);
  m_doc.SetDocSize(size.cx, size.cy);
  SetScrollSizes(m_doc.m_sizeDoc);
  ShowTopOfNewProtocol();
}

void CQuorvixView::ShowTopOfNewProtocol() {
  // A new protocol's first line has arrived: show the top, wherever the previous protocol
  // had been scrolled to.
  if (m_doc.GetLineCount() != kNewDocumentLines) return;
  m_pHorizontal->setValue(0);
  m_pVertical->setValue(0);
}

void CQuorvixView::SetScrollSizes(DocSize size) {
  const QSize visible = viewport()->size();
  const auto set = [](MonitorScrollBar* bar, int total, int inSight) {
    const MonitorLayout::Steps steps = MonitorLayout::ScrollSteps(total);
    bar->setRange(0, std::max(0, total - inSight));
    bar->setPageStep(steps.page);
    bar->setSingleStep(steps.line);
    bar->SetVisibleExtent(inSight);
  };
  set(m_pHorizontal, size.cx, visible.width());
  set(m_pVertical, size.cy, visible.height());
}

void CQuorvixView::OnUpdate() {
  GrowExtent();
  viewport()->update();
}

void CQuorvixView::OnInitialUpdate() {
  m_measured.clear();
  m_nWidest = 0;
  SetScrollSizes(m_doc.m_sizeDoc);
  viewport()->update();
}

void CQuorvixView::paintEvent(QPaintEvent* event) {
  if (static_cast<int>(m_measured.size()) != m_doc.GetLineCount()) GrowExtent();
  else ShowTopOfNewProtocol();
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(Qt::black);
  const int ox = horizontalScrollBar()->value();
  const int oy = verticalScrollBar()->value();
  const QRect dirty = event->rect();
  const auto [first, end] = m_layout.RowsIn(oy + dirty.top(), oy + dirty.bottom() + 1, m_doc.GetLineCount());
  const int ascent = fontMetrics().ascent();
  const auto advance = [this](std::string_view run) { return Advance(run); };
  for (int i = first; i < end; ++i) {
    const int baseline = m_layout.RowTop(i) + ascent - oy;
    m_layout.LayOut(m_doc.GetLine(i), advance, [&](int x, std::string_view run) {
      painter.drawText(x - ox, baseline, QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())));
    });
  }
  m_nPaintedRows = end - first;
}

void CQuorvixView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SetScrollSizes(m_doc.m_sizeDoc);
}

void CQuorvixView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ResetMetrics();
    GrowExtent();
    viewport()->update();
  }
}

void CQuorvixView::scrollContentsBy(int, int) { viewport()->update(); }

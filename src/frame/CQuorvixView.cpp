#include "frame/CQuorvixView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>

#include "dialogs/AppLook.h"
#include "frame/MonitorFindBar.h"

namespace {
constexpr std::array<int, MonitorLayout::kTabCount> kStopDigits = {3, 7, 12, 18, 30, 42, 54, 66, 78, 90};
constexpr int kNewDocumentLines = 2;  // the header line and the first received line

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The colours of what the user marks: the selection, every match of the find bar's text, the
// mark under an ended protocol kept in sight, and the arrival times.
const QColor kSelection(0x9e, 0xc8, 0xf0);
const QColor kMatch(0xff, 0xe8, 0x7c);
const QColor kEndedBand(0xe2, 0xef, 0xda);
const QColor kEndedText(0x37, 0x56, 0x23);
const QColor kTimeText(0x60, 0x60, 0x60);

bool SameDate(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

QString DateText(const LocalTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return QString::fromLatin1(text);
}

QString TimeText(const LocalTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return QString::fromLatin1(text);
}

// Latin-1 letters compared without their case.
unsigned char Folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) return static_cast<unsigned char>(b + 0x20);
  return b;
}

bool MatchesAt(std::string_view text, std::size_t at, std::string_view needle, bool matchCase) {
  if (at + needle.size() > text.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    const char a = text[at + i];
    const char b = needle[i];
    if (matchCase ? a != b : Folded(a) != Folded(b)) return false;
  }
  return true;
}

constexpr int kAutoScrollMs = 50;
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
  MeasureTimeColumn();

  m_pFindBar = new MonitorFindBar(this);
  m_pFindBar->hide();
  connect(m_pFindBar, &MonitorFindBar::FindRequested, this, [this](bool forward) { (void)FindNext(forward); });
  connect(m_pFindBar, &MonitorFindBar::CriteriaChanged, this, [this] {
    TakeCriteria();
    viewport()->update();
    if (m_pFindBar->Text().isEmpty()) {
      m_pFindBar->ShowState(MonitorFindBar::State::kNone);
      return;
    }
    // As the text is typed the match found grows where it is.
    if (m_found.has_value() && m_found->column > 0) --m_found->column;
    else if (m_found.has_value()) m_found.reset();
    (void)FindNext(true);
  });
  connect(m_pFindBar, &MonitorFindBar::Closed, this, [this] {
    LayOutFindBar();
    viewport()->update();
    setFocus(Qt::OtherFocusReason);
  });
  const auto shortcut = [this](const QKeySequence& keys, auto handler) {
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { OpenFindBar(); });
  shortcut(QKeySequence(Qt::Key_F3), [this] {
    if (m_pFindBar->Text().isEmpty()) OpenFindBar();
    else (void)FindNext(true);
  });
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] {
    if (m_pFindBar->Text().isEmpty()) OpenFindBar();
    else (void)FindNext(false);
  });

  m_pMenu = new QMenu(this);
  m_pMenu->setObjectName(QStringLiteral("monitorMenu"));
  m_pCopyAction = m_pMenu->addAction(QStringLiteral("&Copy\tCtrl+C"), this, [this] { (void)CopySelection(); });
  m_pCopyAction->setObjectName(QStringLiteral("monitorCopy"));
  m_pMenu->addAction(QStringLiteral("Select &all\tCtrl+A"), this, [this] { SelectAll(); })
      ->setObjectName(QStringLiteral("monitorSelectAll"));
  m_pMenu->addSeparator();
  m_pMenu->addAction(QStringLiteral("&Find...\tCtrl+F"), this, [this] { OpenFindBar(); })
      ->setObjectName(QStringLiteral("monitorFind"));

  m_pFrame = new QTimer(this);
  m_pFrame->setSingleShot(true);
  m_pFrame->setInterval(kFollowFrameMs);
  connect(m_pFrame, &QTimer::timeout, this, [this] {
    // The frame is due: shown with the next line, in the same paint as the rest of the window
    // shows for that line (its status panes), or when no line has come for another interval.
    if (m_bFrameDue) {
      ShowPendingFrame();
      return;
    }
    m_bFrameDue = true;
    m_pFrame->start();
  });

  m_pAutoScroll = new QTimer(this);
  m_pAutoScroll->setInterval(kAutoScrollMs);
  connect(m_pAutoScroll, &QTimer::timeout, this, [this] { DragTo(m_dragPoint); });

  m_doc.AddObserver(this);
  (void)Take();
  SetScrollSizes(ShownExtent());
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
  m_bKept = false;
  m_keptMark.clear();
  m_selecting = Selecting::kNone;
  m_bDragging = false;
  m_found.reset();
}

const std::string& CQuorvixView::ShownText(int nRow) const {
  static const std::string kNone;
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return kNone;
  return m_lines[static_cast<std::size_t>(nRow)].text;
}

void CQuorvixView::TakeLine(std::size_t nRow) {
  Line& line = m_lines[nRow];
  line.text = m_doc.GetLine(m_nFirst + static_cast<std::int64_t>(nRow));
  const LocalTime* arrival = m_doc.GetArrivalTime(m_nFirst + static_cast<std::int64_t>(nRow));
  if (arrival != nullptr) line.arrival = *arrival;
  else line.arrival.reset();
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

bool CQuorvixView::Take(bool bMayWait) {
  const std::int64_t docCount = m_doc.GetLineCount();
  bool all = false;
  if (m_bKept) {
    // The ended protocol stays until the next document's first received line.
    if (m_doc.GetFirstLine() == 0 && docCount < kNewDocumentLines) return false;
    EndKeeping();
    all = true;
  }
  m_bSawWriter = m_doc.m_pWriter != nullptr;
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
  // The header line's column shows the date of the line below it.
  const bool header = m_bTimes && m_nFirst == 0 && taken < 2 && count >= 2;
  if (bMayWait && m_bFollow && !all) {
    // Following, each line would scroll and repaint rows in sight: the next frame shows them.
    SetDocExtent();
    if (header) m_bPendingHeader = true;
    if (!changed.empty()) {
      const auto [low, high] = std::minmax_element(changed.begin(), changed.end());
      WaitForFrame(m_nFirst + *low, m_nFirst + *high + 1);
    } else if (header) {
      WaitForFrame(0, 0);
    }
    if (m_bFrameDue) ShowPendingFrame();
    return !changed.empty();
  }
  if (all) DropPendingFrame();  // all is repainted now
  GrowExtent();
  if (all) {
    viewport()->update();
  } else {
    for (const int n : changed) RepaintRow(n);
    if (header) RepaintRow(0);
  }
  return all || !changed.empty();
}

void CQuorvixView::WaitForFrame(std::int64_t first, std::int64_t end) {
  if (first < end) {
    if (m_nPendingFirst < m_nPendingEnd) {
      m_nPendingFirst = std::min(m_nPendingFirst, first);
      m_nPendingEnd = std::max(m_nPendingEnd, end);
    } else {
      m_nPendingFirst = first;
      m_nPendingEnd = end;
    }
  }
  if (m_bFramePending) return;
  m_bFramePending = true;
  m_pFrame->start();
}

void CQuorvixView::DropPendingFrame() {
  m_pFrame->stop();
  m_bFramePending = false;
  m_bFrameDue = false;
  m_nPendingFirst = m_nPendingEnd = 0;
  m_bPendingHeader = false;
}

void CQuorvixView::ShowPendingFrame() {
  if (!m_bFramePending) return;
  const std::int64_t first = m_nPendingFirst;
  const std::int64_t end = m_nPendingEnd;
  const bool header = m_bPendingHeader;
  DropPendingFrame();
  const std::int64_t shown = std::clamp<std::int64_t>(m_nShownEnd - m_nFirst, 0, static_cast<std::int64_t>(m_lines.size()));
  ShowExtent(static_cast<int>(shown));
  // After the scroll, which moved the pixels in sight and repaints what it uncovered.
  if (first < end) {
    RepaintRows(static_cast<int>(std::max<std::int64_t>(first - m_nFirst, 0)),
                static_cast<int>(std::max<std::int64_t>(end - m_nFirst, 0)));
  }
  if (header && m_nFirst == 0) RepaintRow(0);
}

void CQuorvixView::RepaintRow(int nLine) {
  const QRect row(0, m_layout.RowTop(nLine) - m_pVertical->value(), viewport()->width(), m_layout.RowHeight());
  const QRect inSight = row.intersected(viewport()->rect());
  if (!inSight.isEmpty()) viewport()->update(inSight);
}

void CQuorvixView::RepaintRows(int first, int end) {
  if (first >= end) return;
  // The rows in sight only: the band is clipped to the view before it is made.
  const int oy = m_pVertical->value();
  const int top = std::max(m_layout.RowTop(first) - oy, 0);
  const int bottom = std::min(m_layout.RowTop(end) - oy, viewport()->height());
  if (top < bottom) viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
}

int CQuorvixView::LineWidth(int nRow) {
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return 0;
  return m_lines[static_cast<std::size_t>(nRow)].width;
}

void CQuorvixView::GrowExtent() {
  SetDocExtent();
  ShowExtent();
}

void CQuorvixView::SetDocExtent() {
  if (m_bKept) return;
  const DocSize size = m_layout.Extent(m_doc.m_sizeDoc, static_cast<int>(m_lines.size()), m_nWidest + ArrivalColumnWidth());
  m_doc.SetDocSize(size.cx, size.cy);
}

void CQuorvixView::ShowExtent(int fromRows) {
  SetScrollSizes(ShownExtent());
  // Following, a view that showed the newest line before these came shows the newest after.
  if (m_bFollow && m_bAtNewest && !m_bDragging) KeepNewestInSight(fromRows);
  ShowTopOfNewProtocol();
  m_bAtNewest = NewestInSight();
  m_nShownEnd = m_nFirst + static_cast<std::int64_t>(m_lines.size());
}

bool CQuorvixView::NewestInSight() const {
  // The bottom of the last row (or of the mark under a kept protocol).
  const int rows = static_cast<int>(m_lines.size()) + (m_bKept ? 1 : 0);
  return m_pVertical->value() >= m_pVertical->maximum() ||
         m_layout.RowTop(rows) <= m_pVertical->value() + viewport()->height();
}

int CQuorvixView::FollowRoom() const {
  if (!m_bFollow) return 0;
  const int h = m_layout.RowHeight();
  return std::max(h, viewport()->height() / 2 / h * h);
}

void CQuorvixView::KeepNewestInSight(int fromRows) {
  m_bAtNewest = true;
  const int rows = static_cast<int>(m_lines.size()) + (m_bKept ? 1 : 0);
  const int height = viewport()->height();
  // A jump of half the view at a time, as a terminal's jump scroll: each scroll moves
  // every pixel in sight, so one for each line would cost the window and the X server a
  // redrawn view per line. Rows shown together land where they would have one by one.
  const int start = fromRows < 0 ? rows : std::max(1, std::min(fromRows + 1, rows));
  const int was = m_pVertical->value();
  int value = was;
  for (int r = start; r <= rows; ++r) {
    const int bottom = m_layout.RowTop(r);
    if (bottom > value + height) value = bottom - height + FollowRoom();
  }
  if (value == was) return;
  m_pVertical->setValue(std::min(value, m_pVertical->maximum()));
}

DocSize CQuorvixView::ShownExtent() const {
  DocSize size = m_doc.m_sizeDoc;
  if (m_bKept) {
    // The kept lines and the mark below them.
    const int mark = QFontMetrics(font()).horizontalAdvance(m_keptMark) + 2 * m_layout.DigitWidth();
    size = m_layout.Extent(DocSize{}, static_cast<int>(m_lines.size()) + 1, std::max(m_nWidest + ArrivalColumnWidth(), mark));
  }
  // Following, room below the newest line for the lines of the next jump.
  size.cy += FollowRoom();
  return size;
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

void CQuorvixView::OnUpdate() { (void)Take(true); }

void CQuorvixView::OnInitialUpdate() {
  // What the next frame would have shown of the document before is shown whole below.
  DropPendingFrame();
  if (m_bKeep && m_bSawWriter && !m_bKept && m_lines.size() >= kNewDocumentLines && m_doc.GetLineCount() < kNewDocumentLines) {
    // The protocol just ended: its lines stay, marked as filed, until the next one begins.
    m_bSawWriter = false;
    m_bKept = true;
    char protocol[8];
    std::snprintf(protocol, sizeof protocol, "%02d", static_cast<int>(m_doc.m_nProtocol));
    m_keptMark = QStringLiteral("Protocol %1 ended, filed in %2").arg(QString::fromLatin1(protocol), FromCoreText(m_doc.EventName()));
    SetScrollSizes(ShownExtent());
    if (m_bFollow && m_bAtNewest) KeepNewestInSight();
    m_bAtNewest = NewestInSight();
    viewport()->update();
    return;
  }
  m_bSawWriter = false;
  Forget();
  (void)Take();
  SetScrollSizes(ShownExtent());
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
  // The text starts after the column of arrival times.
  const int tx = ArrivalColumnWidth() - ox;
  const bool marking = m_selecting != Selecting::kNone || (m_pFindBar->isVisible() && !m_pFindBar->Text().isEmpty());
  for (int i = first; i < end; ++i) {
    const int top = m_layout.RowTop(i) - oy;
    if (marking) {
      const std::string& text = m_lines[static_cast<std::size_t>(i)].text;
      std::vector<int> edges;
      const std::vector<int> matches = MatchesIn(i);
      if (!matches.empty()) {
        edges = Edges(text);
        const int length = static_cast<int>(m_needle->size());
        for (const int at : matches) {
          painter.fillRect(QRect(tx + edges[static_cast<std::size_t>(at)], top,
                                 edges[static_cast<std::size_t>(at + length)] - edges[static_cast<std::size_t>(at)], m_layout.RowHeight()),
                           kMatch);
        }
      }
      const std::int64_t line = m_nFirst + i;
      if (m_selecting == Selecting::kRectangle) {
        if (line >= std::min(m_anchor.line, m_cursor.line) && line <= std::max(m_anchor.line, m_cursor.line)) {
          const int x1 = std::min(m_nAnchorX, m_nCursorX);
          const int x2 = std::max(m_nAnchorX, m_nCursorX);
          painter.fillRect(QRect(tx + x1, top, x2 - x1, m_layout.RowHeight()), kSelection);
        }
      } else if (m_selecting == Selecting::kText) {
        const auto [a, b] = SelectedColumns(i);
        const bool goesOn = line >= std::min(m_anchor, m_cursor).line && line < std::max(m_anchor, m_cursor).line;
        if (a < b || goesOn) {
          if (edges.empty()) edges = Edges(text);
          const int left = edges[static_cast<std::size_t>(a)];
          const int right = edges[static_cast<std::size_t>(b)] + (goesOn ? m_layout.DigitWidth() : 0);
          painter.fillRect(QRect(tx + left, top, right - left, m_layout.RowHeight()), kSelection);
        }
      }
    }
    const Shaped& shaped = ShapedRow(i);
    if (m_bTimes) {
      const QString time = ArrivalText(i);
      if (!time.isEmpty()) {
        // Placed once from the tables, as the row's text is.
        Shaped& column = m_shaped[i];
        if (column.timeText != time) {
          column.timeText = time;
          column.timeGlyphs = QGlyphRun();
          if (m_bGlyphTable) (void)PlaceGlyphs(time.toLatin1().toStdString(), column.timeGlyphs);
        }
        painter.setPen(kTimeText);
        if (!column.timeGlyphs.isEmpty()) painter.drawGlyphRun(QPointF(-ox, top + ascent), column.timeGlyphs);
        else painter.drawText(QPoint(MonitorLayout::kLeftMargin - ox, top + ascent), time);
        painter.setPen(Qt::black);
      }
    }
    if (!shaped.glyphs.isEmpty()) {
      painter.drawGlyphRun(QPointF(tx, top + ascent), shaped.glyphs);
      continue;
    }
    for (const Run& run : shaped.runs) {
      if (run.x + tx > dirty.right()) break;
      painter.drawStaticText(run.x + tx, top, run.text);
    }
  }
  if (m_bKept) {
    const int top = m_layout.RowTop(static_cast<int>(m_lines.size())) - oy;
    const QRect band(0, top, viewport()->width(), m_layout.RowHeight());
    if (band.intersects(dirty)) {
      painter.fillRect(band, kEndedBand);
      painter.setPen(kEndedText);
      painter.drawText(QPoint(MonitorLayout::kLeftMargin - ox, top + ascent), m_keptMark);
      painter.setPen(Qt::black);
    }
  }
  m_nPaintedRows = end - first;
  TrimShaped(first, end);
  m_bPainting = false;
}

void CQuorvixView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SetScrollSizes(ShownExtent());
  // A view that follows keeps the newest line in sight when it loses height (a bar or the find
  // bar comes), and shows more of the lines before it when it grows.
  if (m_bFollow && m_bAtNewest && !m_bDragging) {
    const int rows = static_cast<int>(m_lines.size()) + (m_bKept ? 1 : 0);
    const int fit = std::max(0, m_layout.RowTop(rows) - viewport()->height());
    if (fit < m_pVertical->value()) m_pVertical->setValue(fit);
    else KeepNewestInSight();
  }
  LayOutFindBar();
}

void CQuorvixView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ResetMetrics();
    MeasureTimeColumn();
    m_shaped.clear();
    m_nWidest = 0;
    for (std::size_t n = 0; n < m_lines.size(); ++n) TakeLine(n);
    GrowExtent();
    viewport()->update();
  }
}

void CQuorvixView::scrollContentsBy(int dx, int dy) {
  if (dy != 0) m_bAtNewest = NewestInSight();  // the user scrolled to the newest line or away
  // Outside a paint the pixels in sight move and only the rows that come into sight are
  // drawn; a paint that returns to the top draws everything again.
  if (m_bShifting) return;  // the rows moved with the position: the pixels in sight stay
  if (m_bPainting) viewport()->update();
  else viewport()->scroll(dx, dy);
}

// ---- Follow, keep and arrival times ----

void CQuorvixView::SetFollowNewLines(bool bFollow) {
  ShowPendingFrame();
  m_bFollow = bFollow;
  SetScrollSizes(ShownExtent());
  if (m_bFollow) KeepNewestInSight();
}

void CQuorvixView::SetKeepEndedProtocol(bool bKeep) {
  m_bKeep = bKeep;
  if (!m_bKeep && m_bKept) {
    EndKeeping();
    (void)Take();
    SetScrollSizes(ShownExtent());
    viewport()->update();
  }
}

void CQuorvixView::EndKeeping() {
  Forget();
  viewport()->update();
}

QString CQuorvixView::EndedMark() const { return m_bKept ? m_keptMark : QString(); }

void CQuorvixView::MeasureTimeColumn() {
  // As wide as a date, and a gap of two digits before the text.
  m_nTimeWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("0000-00-00")) + 2 * m_layout.DigitWidth();
}

void CQuorvixView::SetArrivalTimes(bool bShow) {
  if (m_bTimes == bShow) return;
  m_bTimes = bShow;
  GrowExtent();
  viewport()->update();
}

QString CQuorvixView::ArrivalText(int nRow) const {
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return {};
  const Line& line = m_lines[static_cast<std::size_t>(nRow)];
  if (!line.arrival.has_value()) {
    // The header line: the date of the first line that has a time.
    if (m_nFirst + nRow != 0) return {};
    for (std::size_t n = 1; n < m_lines.size() && n <= kNewDocumentLines; ++n) {
      if (m_lines[n].arrival.has_value()) return DateText(*m_lines[n].arrival);
    }
    return {};
  }
  for (int above = nRow - 1; above >= 0; --above) {
    const std::optional<LocalTime>& before = m_lines[static_cast<std::size_t>(above)].arrival;
    if (!before.has_value()) continue;
    if (!SameDate(*before, *line.arrival)) return DateText(*line.arrival);
    break;
  }
  return TimeText(*line.arrival);
}

QString CQuorvixView::ArrivalToolTip(int nRow) const {
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return {};
  const std::optional<LocalTime>& arrival = m_lines[static_cast<std::size_t>(nRow)].arrival;
  if (!arrival.has_value()) return {};
  return QStringLiteral("Arrived %1 %2").arg(DateText(*arrival), TimeText(*arrival));
}

// ---- Selection and copy ----

std::vector<int> CQuorvixView::Edges(std::string_view text) const {
  std::vector<int> edges;
  edges.reserve(text.size() + 1);
  int x = MonitorLayout::kLeftMargin;
  for (const char c : text) {
    edges.push_back(x);
    if (c == '\t') {
      x = m_layout.NextTabStop(x);
      continue;
    }
    const int advance = m_bAdvanceTable ? m_advance[static_cast<unsigned char>(c)] : -1;
    x += advance >= 0 ? advance : Advance(std::string_view(&c, 1));
  }
  edges.push_back(x);
  return edges;
}

int CQuorvixView::CharacterLeft(int nRow, int column) const {
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return MonitorLayout::kLeftMargin;
  const std::vector<int> edges = Edges(m_lines[static_cast<std::size_t>(nRow)].text);
  return edges[static_cast<std::size_t>(std::clamp(column, 0, static_cast<int>(edges.size()) - 1))];
}

std::pair<int, int> CQuorvixView::SelectedColumns(int nRow) const {
  if (nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return {0, 0};
  const std::string& text = m_lines[static_cast<std::size_t>(nRow)].text;
  const int length = static_cast<int>(text.size());
  const std::int64_t line = m_nFirst + nRow;
  if (m_selecting == Selecting::kText) {
    const TextPos from = std::min(m_anchor, m_cursor);
    const TextPos to = std::max(m_anchor, m_cursor);
    if (line < from.line || line > to.line) return {0, 0};
    const int a = line == from.line ? std::clamp(from.column, 0, length) : 0;
    const int b = line == to.line ? std::clamp(to.column, 0, length) : length;
    return {a, std::max(a, b)};
  }
  if (m_selecting == Selecting::kRectangle) {
    if (line < std::min(m_anchor.line, m_cursor.line) || line > std::max(m_anchor.line, m_cursor.line)) return {0, 0};
    const int x1 = std::min(m_nAnchorX, m_nCursorX);
    const int x2 = std::max(m_nAnchorX, m_nCursorX);
    const std::vector<int> edges = Edges(text);
    // The characters whose middle is inside; no tab at either end of a row.
    int a = 0;
    while (a < length && edges[static_cast<std::size_t>(a)] + edges[static_cast<std::size_t>(a + 1)] < 2 * x1) ++a;
    int b = a;
    while (b < length && edges[static_cast<std::size_t>(b)] + edges[static_cast<std::size_t>(b + 1)] <= 2 * x2) ++b;
    while (a < b && text[static_cast<std::size_t>(a)] == '\t') ++a;
    while (b > a && text[static_cast<std::size_t>(b - 1)] == '\t') --b;
    return {a, b};
  }
  return {0, 0};
}

void CQuorvixView::SelectText(TextPos from, TextPos to) {
  m_selecting = Selecting::kText;
  m_anchor = from;
  m_cursor = to;
  viewport()->update();
}

void CQuorvixView::SelectRectangle(std::int64_t first, std::int64_t last, int x1, int x2) {
  m_selecting = Selecting::kRectangle;
  m_anchor = TextPos{first, 0};
  m_cursor = TextPos{last, 0};
  m_nAnchorX = x1;
  m_nCursorX = x2;
  viewport()->update();
}

void CQuorvixView::SelectAll() {
  if (m_lines.empty()) return;
  SelectText(TextPos{m_nFirst, 0}, TextPos{m_nFirst + static_cast<std::int64_t>(m_lines.size()) - 1,
                                          static_cast<int>(m_lines.back().text.size())});
}

void CQuorvixView::ClearSelection() {
  if (m_selecting == Selecting::kNone) return;
  m_selecting = Selecting::kNone;
  viewport()->update();
}

bool CQuorvixView::HasSelection() const { return !SelectedText().isEmpty(); }

QString CQuorvixView::SelectedText() const {
  if (m_selecting == Selecting::kNone || m_lines.empty()) return {};
  const std::int64_t last = m_nFirst + static_cast<std::int64_t>(m_lines.size()) - 1;
  const std::int64_t from = std::max(std::min(m_anchor.line, m_cursor.line), m_nFirst);
  const std::int64_t to = std::min(std::max(m_anchor.line, m_cursor.line), last);
  if (m_selecting == Selecting::kText && m_anchor == m_cursor) return {};
  std::string text;
  bool any = false;
  for (std::int64_t line = from; line <= to; ++line) {
    const auto [a, b] = SelectedColumns(RowOf(line));
    if (line > from) text += '\n';
    text.append(m_lines[static_cast<std::size_t>(RowOf(line))].text, static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    any = any || a < b || (m_selecting == Selecting::kText && line < to);
  }
  if (!any) return {};
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool CQuorvixView::CopySelection() {
  const QString text = SelectedText();
  if (text.isEmpty()) return false;
  QApplication::clipboard()->setText(text, QClipboard::Clipboard);
  if (QApplication::clipboard()->supportsSelection()) QApplication::clipboard()->setText(text, QClipboard::Selection);
  return true;
}

CQuorvixView::TextPos CQuorvixView::PosAt(QPoint viewportPoint) const {
  if (m_lines.empty()) return TextPos{m_nFirst, 0};
  const int y = viewportPoint.y() + m_pVertical->value() - MonitorLayout::kTopMargin;
  const int rows = static_cast<int>(m_lines.size());
  if (y < 0) return TextPos{m_nFirst, 0};
  const int row = FloorDiv(y, m_layout.RowHeight());
  if (row >= rows) return TextPos{m_nFirst + rows - 1, static_cast<int>(m_lines.back().text.size())};
  const std::vector<int> edges = Edges(m_lines[static_cast<std::size_t>(row)].text);
  const int x = viewportPoint.x() + m_pHorizontal->value() - ArrivalColumnWidth();
  int column = 0;
  const int length = static_cast<int>(edges.size()) - 1;
  while (column < length && edges[static_cast<std::size_t>(column)] + edges[static_cast<std::size_t>(column + 1)] <= 2 * x) ++column;
  return TextPos{m_nFirst + row, column};
}

void CQuorvixView::ScrollIntoSight(int nRow, int left, int right) {
  const int top = m_layout.RowTop(nRow);
  const int bottom = top + m_layout.RowHeight();
  const int height = viewport()->height();
  if (top < m_pVertical->value()) m_pVertical->setValue(top - MonitorLayout::kTopMargin);
  else if (bottom > m_pVertical->value() + height) m_pVertical->setValue(bottom - height + MonitorLayout::kTopMargin);
  const int x1 = left + ArrivalColumnWidth();
  const int x2 = right + ArrivalColumnWidth();
  const int width = viewport()->width();
  if (x1 < m_pHorizontal->value()) m_pHorizontal->setValue(std::max(0, x1 - 4 * m_layout.DigitWidth()));
  else if (x2 > m_pHorizontal->value() + width) m_pHorizontal->setValue(x2 - width + 4 * m_layout.DigitWidth());
}

void CQuorvixView::DragTo(QPoint viewportPoint) {
  m_dragPoint = viewportPoint;
  const QRect inside = viewport()->rect();
  // Beyond an edge the view scrolls on towards the pointer.
  if (viewportPoint.y() < inside.top()) m_pVertical->setValue(m_pVertical->value() - m_layout.RowHeight());
  else if (viewportPoint.y() > inside.bottom()) m_pVertical->setValue(m_pVertical->value() + m_layout.RowHeight());
  if (viewportPoint.x() < inside.left()) m_pHorizontal->setValue(m_pHorizontal->value() - 2 * m_layout.DigitWidth());
  else if (viewportPoint.x() > inside.right()) m_pHorizontal->setValue(m_pHorizontal->value() + 2 * m_layout.DigitWidth());
  if (inside.contains(viewportPoint)) m_pAutoScroll->stop();
  else if (!m_pAutoScroll->isActive()) m_pAutoScroll->start();
  m_cursor = PosAt(viewportPoint);
  m_nCursorX = viewportPoint.x() + m_pHorizontal->value() - ArrivalColumnWidth();
  viewport()->update();
}

void CQuorvixView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  if ((event->modifiers() & Qt::ShiftModifier) && m_selecting == Selecting::kText) {
    m_bDragging = true;
    DragTo(at);
    return;
  }
  // With Alt (or Ctrl+Alt, where the window manager keeps Alt and the mouse for itself), a
  // rectangle.
  m_selecting = (event->modifiers() & Qt::AltModifier) ? Selecting::kRectangle : Selecting::kText;
  m_anchor = PosAt(at);
  m_cursor = m_anchor;
  m_nAnchorX = at.x() + m_pHorizontal->value() - ArrivalColumnWidth();
  m_nCursorX = m_nAnchorX;
  m_bDragging = true;
  viewport()->update();
}

void CQuorvixView::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bDragging) {
    QAbstractScrollArea::mouseMoveEvent(event);
    return;
  }
  DragTo(event->position().toPoint());
}

void CQuorvixView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_bDragging || event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  DragTo(event->position().toPoint());
  m_bDragging = false;
  m_pAutoScroll->stop();
  // As terminals do, what is selected is also the X selection (pasted with the middle button).
  const QString text = SelectedText();
  if (!text.isEmpty() && QApplication::clipboard()->supportsSelection()) {
    QApplication::clipboard()->setText(text, QClipboard::Selection);
  }
}

void CQuorvixView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The field under the pointer: the text between two tabs.
  const TextPos at = PosAt(event->position().toPoint());
  const int row = RowOf(at.line);
  if (row < 0 || row >= static_cast<int>(m_lines.size())) return;
  const std::string& text = m_lines[static_cast<std::size_t>(row)].text;
  int a = std::min(at.column, static_cast<int>(text.size()));
  int b = a;
  while (a > 0 && text[static_cast<std::size_t>(a - 1)] != '\t') --a;
  while (b < static_cast<int>(text.size()) && text[static_cast<std::size_t>(b)] != '\t') ++b;
  m_bDragging = false;
  SelectText(TextPos{at.line, a}, TextPos{at.line, b});
}

void CQuorvixView::contextMenuEvent(QContextMenuEvent* event) {
  m_pCopyAction->setEnabled(HasSelection());
  m_pMenu->popup(event->globalPos());
}

bool CQuorvixView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The copy keys of the accelerator table copy the monitor's selection while the monitor
    // has the focus; without a selection they do what they always did (nothing).
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeyCombination combination = key->keyCombination();
    const bool copy = combination == QKeyCombination(Qt::CTRL | Qt::Key_C) || combination == QKeyCombination(Qt::CTRL | Qt::Key_Insert);
    if ((copy && HasSelection()) || combination == QKeyCombination(Qt::CTRL | Qt::Key_A) ||
        (combination == QKeyCombination(Qt::Key_Escape) && m_pFindBar->isVisible())) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void CQuorvixView::keyPressEvent(QKeyEvent* event) {
  const QKeyCombination combination = event->keyCombination();
  if (combination == QKeyCombination(Qt::CTRL | Qt::Key_C) || combination == QKeyCombination(Qt::CTRL | Qt::Key_Insert)) {
    (void)CopySelection();
    return;
  }
  if (combination == QKeyCombination(Qt::CTRL | Qt::Key_A)) {
    SelectAll();
    return;
  }
  if (combination == QKeyCombination(Qt::Key_Escape) && m_pFindBar->isVisible()) {
    m_pFindBar->hide();
    LayOutFindBar();
    viewport()->update();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

bool CQuorvixView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int x = help->pos().x() + m_pHorizontal->value();
    const TextPos at = PosAt(help->pos());
    const QString tip = m_bTimes && x < m_nTimeWidth ? ArrivalToolTip(RowOf(at.line)) : QString();
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// ---- Find ----

void CQuorvixView::LayOutFindBar() {
  const int height = m_pFindBar->isVisible() ? m_pFindBar->sizeHint().height() : 0;
  if (viewportMargins().bottom() != height) setViewportMargins(0, 0, 0, height);
  if (height == 0) return;
  const QRect shown = viewport()->geometry();
  m_pFindBar->setGeometry(shown.left(), shown.bottom() + 1, shown.width(), height);
}

void CQuorvixView::OpenFindBar() {
  // The selection of one line is the text to find.
  if (m_selecting == Selecting::kText && m_anchor.line == m_cursor.line && m_anchor != m_cursor) {
    const QSignalBlocker quiet(m_pFindBar->Field());
    m_pFindBar->Field()->setText(SelectedText());
    TakeCriteria();
  }
  m_pFindBar->Open();
  LayOutFindBar();
  viewport()->update();
}

void CQuorvixView::TakeCriteria() {
  m_bMatchCase = m_pFindBar->MatchCase();
  const QString text = m_pFindBar->Text();
  const QByteArray bytes = text.toLatin1();
  if (text.isEmpty() || QString::fromLatin1(bytes) != text) {
    m_needle.reset();
    return;
  }
  m_needle = bytes.toStdString();
}

std::size_t CQuorvixView::FindIn(std::string_view text, std::size_t from) const {
  if (!m_needle.has_value()) return std::string_view::npos;
  for (std::size_t at = from; at + m_needle->size() <= text.size(); ++at) {
    if (MatchesAt(text, at, *m_needle, m_bMatchCase)) return at;
  }
  return std::string_view::npos;
}

std::size_t CQuorvixView::FindBackIn(std::string_view text, std::size_t before) const {
  if (!m_needle.has_value() || m_needle->size() > text.size()) return std::string_view::npos;
  std::size_t at = std::min(before, text.size() - m_needle->size() + 1);
  while (at > 0) {
    --at;
    if (MatchesAt(text, at, *m_needle, m_bMatchCase)) return at;
  }
  return std::string_view::npos;
}

std::vector<int> CQuorvixView::MatchesIn(int nRow) const {
  std::vector<int> matches;
  if (!m_pFindBar->isVisible() || !m_needle.has_value() || nRow < 0 || nRow >= static_cast<int>(m_lines.size())) return matches;
  const std::string& text = m_lines[static_cast<std::size_t>(nRow)].text;
  for (std::size_t at = FindIn(text, 0); at != std::string_view::npos; at = FindIn(text, at + m_needle->size())) {
    matches.push_back(static_cast<int>(at));
  }
  return matches;
}

bool CQuorvixView::FindNext(bool forward) {
  TakeCriteria();
  viewport()->update();
  if (!m_needle.has_value()) {
    m_pFindBar->ShowState(m_pFindBar->Text().isEmpty() ? MonitorFindBar::State::kNone : MonitorFindBar::State::kNotFound);
    return false;
  }
  const int rows = static_cast<int>(m_lines.size());
  if (rows == 0) {
    m_pFindBar->ShowState(MonitorFindBar::State::kNotFound);
    return false;
  }
  // From the match found last, else from the rows in sight.
  int row = 0;
  std::size_t at = 0;
  const bool fromFound = m_found.has_value() && RowOf(m_found->line) >= 0 && RowOf(m_found->line) < rows;
  if (fromFound) {
    row = RowOf(m_found->line);
    at = static_cast<std::size_t>(std::max(0, m_found->column)) + (forward ? 1 : 0);
  } else {
    const auto [first, end] = m_layout.RowsIn(m_pVertical->value(), m_pVertical->value() + viewport()->height(), rows);
    row = forward ? std::min(first, rows - 1) : std::max(0, end - 1);
    at = forward ? 0 : std::string_view::npos;
  }
  bool wrapped = false;
  for (int step = 0; step <= rows; ++step) {
    const std::string& text = m_lines[static_cast<std::size_t>(row)].text;
    const std::size_t found = forward ? FindIn(text, at) : FindBackIn(text, at);
    if (found != std::string_view::npos) {
      m_found = TextPos{m_nFirst + row, static_cast<int>(found)};
      const int length = static_cast<int>(m_needle->size());
      SelectText(*m_found, TextPos{m_found->line, m_found->column + length});
      const std::vector<int> edges = Edges(text);
      ScrollIntoSight(row, edges[found], edges[found + m_needle->size()]);
      m_pFindBar->ShowState(wrapped ? MonitorFindBar::State::kWrapped : MonitorFindBar::State::kFound);
      return true;
    }
    if (forward) {
      at = 0;
      if (++row == rows) {
        row = 0;
        wrapped = true;
      }
    } else {
      at = std::string_view::npos;
      if (--row < 0) {
        row = rows - 1;
        wrapped = true;
      }
    }
  }
  m_found.reset();
  m_pFindBar->ShowState(MonitorFindBar::State::kNotFound);
  return false;
}

/*
 * Plots values A and B against the sample number into an off-screen image, which paintEvent copies
 * to the screen. PointsAdded draws just the new points into that image while the fitted axes still
 * hold them, and otherwise has Rebuild fit the axes and draw everything again. The view, the image
 * and the record of what was drawn belong together: Rebuild sets them all, and code that makes the
 * image stale sets it to null so that the next paint rebuilds it. Render uses the same drawing
 * code for another painter, so a saved picture matches the screen. A value passes through YOf,
 * which gives its axis coordinate, and then Map, which gives its pixel.
 */
#include "frame/CountPlotWidget.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dialogs/PlainText.h"
#include "output/MultiCalcRecords.h"

namespace {

// Fixed margins in pixels; the bottom one holds the tick labels and the axis name. The left margin
// depends on the font and is worked out in PlotArea.
constexpr double kTop = 14;
constexpr double kRight = 16;
constexpr double kBottom = 36;
// Room an axis leaves beyond its points when it grows, as a part of the points' span.
constexpr double kHeadroom = 0.25;
// Markers on the points while a protocol has at most this many; beyond it only the lines.
constexpr std::size_t kMarkerLimit = 1000;
// Half the side of a square marker: 2.5 gives squares of 5 pixels.
constexpr double kMarker = 2.5;
// How far in pixels the pointer may be from a point and still get its tooltip.
constexpr int kPointerReach = 6;

const QColor kColourA(0, 90, 180);
const QColor kColourB(200, 90, 0);
const QColor kGrid(225, 225, 225);

// About five round steps across [v0, v1].
double TickStep(double v0, double v1) {
  const double raw = (v1 - v0) / 5.0;
  // Written as !(raw > 0) so that NaN is caught along with an empty or reversed range; a step of 1
  // keeps the callers' loops moving.
  if (!(raw > 0) || !std::isfinite(raw)) return 1.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  // For 0 to 130, raw is 26, magnitude 10 and norm 2.6, so the step is 20 and the ticks run 0, 20
  // ... 120.
  const double step = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
  return step * magnitude;
}

QString Number(double v) {
  // Repeated adding of a step can leave a tiny remainder where zero is meant, which would be
  // printed as something like 1e-17.
  if (std::abs(v) < 1e-12) v = 0;
  return QString::number(v, 'g', 6);
}

}  // namespace

CountPlotWidget::CountPlotWidget(const CountPoints& points, QWidget* parent)
    : QWidget(parent), m_points(points) {
  setObjectName(QStringLiteral("countPlot"));
  // Tells Qt not to erase the background first, which holds because paintEvent covers the exposed
  // area with an opaque picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRectF CountPlotWidget::PlotArea(const QSize& size) const {
  // Room for the axis's name written upwards and for the widest value label a round step gives.
  const QFontMetricsF fm(font());
  const double left = 6 + fm.height() + 6 + fm.horizontalAdvance(QStringLiteral("-8.5e+08")) + 6;
  // Never under 10 by 10, however small the widget, so Map gets no zero or negative extent.
  return QRectF(left, kTop, std::max(10.0, size.width() - left - kRight),
                std::max(10.0, size.height() - kTop - kBottom));
}

// Takes lo and hi as axis coordinates, thus as log10 on a logarithmic axis, but returns ticks as
// plain values. With lo 0.5 and hi 2.2 (about 3.2 to 158) the marks are 4 to 9, 10 to 90 in tens,
// and 100, with 10 and 100 labelled.
std::vector<CountPlotWidget::Tick> CountPlotWidget::ValueTicks(double lo, double hi,
                                                               bool bLogarithmic) {
  std::vector<Tick> ticks;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  if (!bLogarithmic) {
    const double step = TickStep(lo, hi);
    // Starts at the first multiple of the step not below lo: lo 3 with step 5 starts at 5.
    for (double t = std::ceil(lo / step) * step; t <= hi; t += step) {
      ticks.push_back({std::abs(t) < 1e-12 * step ? 0.0 : t, true});
    }
    return ticks;
  }
  int decades = 0;
  for (double d = std::floor(lo); d <= std::ceil(hi); d += 1) {
    for (int m = 1; m <= 9; ++m) {
      const double t = d + std::log10(static_cast<double>(m));
      // The ends mostly lie inside a decade, so each mark of the first and last one is tested by
      // itself.
      if (t < lo || t > hi) continue;
      ticks.push_back({std::pow(10.0, d) * m, m == 1});
      if (m == 1) ++decades;
    }
  }
  if (decades < 2) {
    // Less than two decades in sight: the marks at 2 and 5 are labelled too, and if that still
    // gives fewer than two labels, every mark.
    int labelled = decades;
    for (Tick& tick : ticks) {
      // Gets the leading digit back: 200 has log10 2.301, floor 2, and 200 / 100 is 2. The 1e-9
      // keeps a power of ten in its own decade if log10 comes out a hair low.
      const double m = std::round(tick.value / std::pow(10.0, std::floor(std::log10(tick.value) + 1e-9)));
      if (!tick.bLabelled && (m == 2 || m == 5)) {
        tick.bLabelled = true;
        ++labelled;
      }
    }
    // Between 6 and 9, for example, there is no 1, 2 or 5, so 6, 7, 8 and 9 are all labelled.
    if (labelled < 2) {
      for (Tick& tick : ticks) tick.bLabelled = true;
    }
  }
  return ticks;
}

std::vector<CountPlotWidget::Tick> CountPlotWidget::ValueTicks() const {
  // Without a valid drawn view the axes are fitted here, so the answer doesn't wait for a paint.
  const View view = m_view.valid ? m_view : Fit();
  if (!view.valid) return {};
  return ValueTicks(view.y0, view.y1, m_bLog);
}

QString CountPlotWidget::ValueAxisName() const {
  const QString values = m_points.AnyB() ? tr("values A, B") : tr("value A");
  return m_bLog ? tr("%1 (log)").arg(values) : values;
}

// Turns a value into its axis coordinate: 1000 stays 1000 on a linear axis and becomes 3 on a
// logarithmic one. False means the axis can't show the value, as with zero or a negative on the
// logarithmic scale; callers then leave it out.
bool CountPlotWidget::YOf(double value, double& axis) const {
  if (!m_bLog) {
    axis = value;
    return std::isfinite(value);
  }
  if (!(value > 0) || !std::isfinite(value)) return false;
  axis = std::log10(value);
  return true;
}

// Maps linearly into the area, with y turned over because widget coordinates grow downwards. It
// needs views whose ends differ, which Fit provides. In an area 400 wide starting at 60, x 50 of 0
// to 100 lands at 260.
QPointF CountPlotWidget::Map(const View& view, const QRectF& area, double x, double yAxis) const {
  const double fx = (x - view.x0) / (view.x1 - view.x0);
  const double fy = (yAxis - view.y0) / (view.y1 - view.y0);
  return {area.left() + fx * area.width(), area.bottom() - fy * area.height()};
}

CountPlotWidget::View CountPlotWidget::Fit() const {
  View view;
  const CountPoints::Range& r = m_points.Ranges();
  if (r.Empty()) return view;
  // The span is at least one sample, so a single point still gets an axis with width. Samples 1 to
  // 101 give -1 to 126: the larger room is on the right, where new samples arrive, so that
  // PointsAdded can draw them without fitting again.
  const double spanX = std::max(r.maxX - r.minX, 1.0);
  view.x0 = r.minX - 0.02 * spanX;
  view.x1 = r.maxX + kHeadroom * spanX;
  double lo = 0;
  double hi = 0;
  bool any = false;
  if (m_bLog) {
    if (std::isfinite(r.minPositiveY) && r.maxY > 0) {
      lo = std::log10(r.minPositiveY);
      hi = std::log10(r.maxY);
      any = true;
    }
  } else if (std::isfinite(r.minY) && std::isfinite(r.maxY)) {
    lo = r.minY;
    hi = r.maxY;
    any = true;
  }
  // There are points but none this axis can show, such as only zeros on a logarithmic one; 0 to 1
  // then stands for the decade from 1 to 10.
  if (!any) {
    view.y0 = 0;
    view.y1 = 1;
  } else {
    double span = hi - lo;
    // All values equal: a span is made up so the axis has height. On the linear scale 500 gets
    // span 50 and an axis from 487.5 to 512.5; the logarithmic scale takes half a decade.
    if (!(span > 0)) span = m_bLog ? 0.5 : std::max(std::abs(hi) * 0.1, 1.0);
    view.y0 = lo - kHeadroom * span;
    view.y1 = hi + kHeadroom * span;
    // Counts are rarely below zero: a linear axis over values that are not starts at zero
    // when the headroom would take it below.
    if (!m_bLog && lo >= 0 && view.y0 < 0) view.y0 = 0;
  }
  view.valid = true;
  return view;
}

// False both for a point without value B and for a value the axis can't show, so callers treat the
// two alike.
bool CountPlotWidget::SeriesY(const CountPoints::Point& p, bool bValueB, double& y) const {
  return (!bValueB || p.bHasB) && YOf(bValueB ? p.b : p.a, y);
}

// A value YOf refuses doesn't count against the view, since it isn't drawn: a zero on a
// logarithmic axis forces no new fit.
bool CountPlotWidget::Holds(const View& view, const CountPoints::Point& p) const {
  if (p.x < view.x0 || p.x > view.x1) return false;
  double y = 0;
  if (YOf(p.a, y) && (y < view.y0 || y > view.y1)) return false;
  if (p.bHasB && YOf(p.b, y) && (y < view.y0 || y > view.y1)) return false;
  return true;
}

// Draws the points from first up to but not including last over what the painter already holds.
// DrawAll passes the whole range, PointsAdded only the new points.
void CountPlotWidget::DrawFrom(QPainter& painter, const QRectF& area, const View& view,
                               std::size_t first, std::size_t last) const {
  painter.save();
  // Wider than the area by half a marker, so a marker on the edge isn't cut.
  painter.setClipRect(area.adjusted(-kMarker, -kMarker, kMarker, kMarker));
  painter.setRenderHint(QPainter::Antialiasing, true);
  const bool markers = m_points.Size() <= kMarkerLimit;
  for (int series = 0; series < 2; ++series) {
    const bool isB = series == 1;
    if (isB && !m_points.AnyB()) break;
    const QColor colour = isB ? kColourB : kColourA;
    painter.setPen(QPen(colour, 1.4));
    // Each point joined to the one before where the axis can show both; drawn as separate
    // segments, which the raster engine strokes far faster than one long polyline.
    std::vector<QLineF> segments;
    std::vector<QPointF> dots;
    segments.reserve(last - first + 1);
    // Begins one point early so the first new point is joined to the last one drawn; the test i >=
    // first below keeps that earlier marker from being drawn twice. With first 10 and last 12 this
    // gives the segments 9-10 and 10-11 and markers on 10 and 11.
    const std::size_t from = first > 0 ? first - 1 : 0;
    bool havePrevious = false;
    QPointF previous;
    for (std::size_t i = from; i < last; ++i) {
      const CountPoints::Point& p = m_points.At(i);
      double y = 0;
      if (!SeriesY(p, isB, y)) {
        // Leaves a gap in the line instead of joining the points on either side.
        havePrevious = false;
        continue;
      }
      const QPointF at = Map(view, area, p.x, y);
      if (havePrevious) segments.emplace_back(previous, at);
      previous = at;
      havePrevious = true;
      if (markers && i >= first) dots.push_back(at);
    }
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QPointF& d : dots) {
      painter.drawRect(QRectF(d.x() - kMarker, d.y() - kMarker, 2 * kMarker, 2 * kMarker));
    }
  }
  painter.restore();
}

void CountPlotWidget::DrawAll(QPainter& painter, const QSize& size, const View& view) const {
  const QRectF area = PlotArea(size);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), Qt::white);
  painter.setFont(font());
  const QFontMetricsF fm(font());
  painter.setPen(Qt::black);
  if (!view.valid) {
    painter.setPen(QColor(110, 110, 110));
    painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(12, 12, -12, -12),
                     Qt::AlignCenter | Qt::TextWordWrap,
                     tr("No counts yet. Value A of each result line (and value B where the "
                        "line has one) appears here against its sample number as the counter "
                        "prints it."));
    return;
  }

  // Grid, ticks and labels.
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Sample numbers are whole, so the step isn't allowed below 1: a view from 0 to 3 would
  // otherwise get 0.5.
  const double stepX = std::max(1.0, TickStep(view.x0, view.x1));
  for (double t = std::ceil(view.x0 / stepX) * stepX; t <= view.x1; t += stepX) {
    const double px = Map(view, area, t, view.y0).x();
    painter.setPen(kGrid);
    painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    painter.setPen(Qt::black);
    const QString label = Number(t);
    painter.drawText(QPointF(px - fm.horizontalAdvance(label) / 2, area.bottom() + fm.ascent() + 3),
                     label);
  }
  for (const Tick& tick : ValueTicks(view.y0, view.y1, m_bLog)) {
    double t = 0;
    // Ticks hold plain values, so they go back through YOf before Map: 100 becomes 2 on a
    // logarithmic axis.
    if (!YOf(tick.value, t)) continue;
    const double py = Map(view, area, view.x0, t).y();
    if (!tick.bLabelled) {
      // A mark between the labelled ones: short strokes inside both edges.
      painter.setPen(Qt::black);
      painter.drawLine(QPointF(area.left(), py), QPointF(area.left() + 4, py));
      painter.drawLine(QPointF(area.right() - 4, py), QPointF(area.right(), py));
      continue;
    }
    painter.setPen(kGrid);
    painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    painter.setPen(Qt::black);
    painter.drawLine(QPointF(area.left(), py), QPointF(area.left() + 7, py));
    const QString label = Number(tick.value);
    painter.drawText(QPointF(area.left() - 5 - fm.horizontalAdvance(label), py + fm.ascent() / 2 - 1),
                     label);
  }
  {
    // The value axis's name, written upwards along the left edge.
    // Cut with an ellipsis where the plot is not high enough for it.
    const QString yName = fm.elidedText(ValueAxisName(), Qt::ElideRight, area.height());
    painter.save();
    // Moves the origin to the start of the text, half its length below the middle, before turning;
    // after the turn by -90 degrees the text runs upwards from there.
    painter.translate(6 + fm.ascent(), area.center().y() + fm.horizontalAdvance(yName) / 2);
    painter.rotate(-90);
    painter.drawText(QPointF(0, 0), yName);
    painter.restore();
  }
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
  const QString xName = tr("sample (field 3)");
  painter.drawText(QPointF(area.center().x() - fm.horizontalAdvance(xName) / 2,
                           size.height() - fm.descent() - 2),
                   xName);

  // Legend, top left inside the plot.
  const bool withB = m_points.AnyB();
  double lx = area.left() + 8;
  const double ly = area.top() + 6;
  for (int series = 0; series < (withB ? 2 : 1); ++series) {
    const QString name = series == 0 ? tr("value A (field 5)") : tr("value B (field 7)");
    painter.fillRect(QRectF(lx, ly + fm.ascent() / 2 - 1, 14, 3), series == 0 ? kColourA : kColourB);
    painter.drawText(QPointF(lx + 18, ly + fm.ascent()), name);
    // After the loop lx stands behind the last name, where the note on dropped points begins.
    lx += 18 + fm.horizontalAdvance(name) + 14;
  }
  if (m_points.Dropped() > 0) {
    const QString note = tr("(the first %1 points are no longer shown)").arg(m_points.Dropped());
    painter.drawText(QPointF(lx, ly + fm.ascent()), note);
  }

  // Comes last so that lines and markers lie over the grid and the legend.
  DrawFrom(painter, area, view, 0, m_points.Size());
}

void CountPlotWidget::Render(QPainter& painter, const QSize& size) const {
  View view = m_view;
  // The drawn view is reused while it matches the points, which gives a saved picture the axes
  // seen on screen. If points came while the widget was hidden, a fresh fit is used and m_view
  // stays as it was.
  if (!view.valid || m_points.Size() != m_nDrawn || m_points.Generation() != m_nGeneration) {
    view = Fit();
  }
  DrawAll(painter, size, view);
}

// Draws everything anew and records the size, generation and presence of B that the picture shows;
// PointsAdded later compares the store with that record.
void CountPlotWidget::Rebuild(bool repaint) {
  m_view = Fit();
  const qreal dpr = devicePixelRatioF();
  // The image is made in device pixels: 400 by 300 at ratio 2 becomes 800 by 600. Setting the
  // ratio on it lets DrawAll go on working in widget coordinates.
  m_picture = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  m_picture.setDevicePixelRatio(dpr);
  QPainter painter(&m_picture);
  DrawAll(painter, size(), m_view);
  m_nDrawn = m_points.Size();
  m_nGeneration = m_points.Generation();
  m_bDrawnB = m_points.AnyB();
  ++m_nFullRedraws;
  // paintEvent passes false, because update() during a paint would ask for another one.
  if (repaint) update();
}

void CountPlotWidget::PointsAdded() {
  if (!isVisible() || m_picture.isNull()) {
    m_picture = QImage();  // drawn whole when it is shown
    return;
  }
  const std::size_t count = m_points.Size();
  // Adding to the picture is right only while the points already in it still stand. The first
  // value B also needs a full redraw, as it changes the legend and the axis name.
  if (m_points.Generation() != m_nGeneration || count < m_nDrawn ||
      m_points.AnyB() != m_bDrawnB || !m_view.valid) {
    Rebuild();
    return;
  }
  // One new point outside the view is enough to fit the axes again.
  for (std::size_t i = m_nDrawn; i < count; ++i) {
    if (!Holds(m_view, m_points.At(i))) {
      Rebuild();
      return;
    }
  }
  if (count == m_nDrawn) return;
  const QRectF area = PlotArea(size());
  // The markers appear only up to the limit; the point that passes it redraws without them.
  if (m_nDrawn <= kMarkerLimit && count > kMarkerLimit) {
    Rebuild();
    return;
  }
  QPainter painter(&m_picture);
  DrawFrom(painter, area, m_view, m_nDrawn, count);
  painter.end();
  QRectF dirty;
  // Includes the last point drawn before, because the segment from it to the first new point is
  // new as well.
  for (std::size_t i = m_nDrawn > 0 ? m_nDrawn - 1 : 0; i < count; ++i) {
    const CountPoints::Point& p = m_points.At(i);
    double y = 0;
    for (int s = 0; s < 2; ++s) {
      if (SeriesY(p, s == 1, y)) {
        const QPointF at = Map(m_view, area, p.x, y);
        // The rectangle is given a size of 1 because united() ignores a null one, and a bare
        // position would be lost.
        dirty = dirty.united(QRectF(at, QSizeF(1, 1)));
      }
    }
  }
  // Moved on only here, since DrawFrom and the loop above both need the old count.
  m_nDrawn = count;
  // Widened by the marker and a little more, so that marker edges and line width are repainted
  // too.
  update(dirty.adjusted(-kMarker - 2, -kMarker - 2, kMarker + 2, kMarker + 2).toAlignedRect());
}

void CountPlotWidget::SetLogarithmic(bool bLogarithmic) {
  if (m_bLog == bLogarithmic) return;
  m_bLog = bLogarithmic;
  // Until the next paint, PointAt, PointPosition and ValueTicks see the invalid view and fit one
  // for the new scale themselves.
  m_view.valid = false;  // the axes are fitted again for the new scale
  m_picture = QImage();
  update();
}

// Gives the position in widget coordinates; when it returns false, at is left unchanged.
bool CountPlotWidget::PointPosition(int i, bool bValueB, QPointF& at) const {
  const View view = m_view.valid ? m_view : Fit();
  if (!view.valid || i < 0 || static_cast<std::size_t>(i) >= m_points.Size()) return false;
  const CountPoints::Point& p = m_points.At(static_cast<std::size_t>(i));
  double y = 0;
  if (!SeriesY(p, bValueB, y)) return false;
  at = Map(view, PlotArea(size()), p.x, y);
  return true;
}

int CountPlotWidget::PointAt(const QPoint& pos) const {
  const View view = m_view.valid ? m_view : Fit();
  if (!view.valid) return -1;
  const QRectF area = PlotArea(size());
  int best = -1;
  // Distances are compared squared, which saves the root. The limit of 36.5 takes in a point
  // exactly 6 pixels away (36) but not one at 7 (49); of two equally near, the earlier is kept.
  double bestDistance = kPointerReach * kPointerReach + 0.5;
  for (std::size_t i = 0; i < m_points.Size(); ++i) {
    const CountPoints::Point& p = m_points.At(i);
    double y = 0;
    for (int s = 0; s < 2; ++s) {
      if (!SeriesY(p, s == 1, y)) continue;
      const QPointF at = Map(view, area, p.x, y);
      const double dx = at.x() - pos.x();
      const double dy = at.y() - pos.y();
      const double d = dx * dx + dy * dy;
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
  }
  return best;
}

// Expects an index that is held, such as one from PointAt that isn't -1; it makes no range check
// of its own.
QString CountPlotWidget::PointText(int i) const {
  const CountPoints::Point& p = m_points.At(static_cast<std::size_t>(i));
  QString text = tr("Sample %1: A %2").arg(static_cast<int>(p.x))
                     .arg(QString::fromStdString(MultiCalcValueText(p.a)));
  if (p.bHasB) {
    text += tr(", B %1").arg(QString::fromStdString(MultiCalcValueText(p.b)));
  }
  const std::string_view line = m_points.LineOf(static_cast<std::size_t>(i));
  if (!line.empty()) {
    // Latin-1 gives one character for each byte, so any byte in the line can be shown. The length
    // is passed because a string_view need not end in a null.
    text += QLatin1Char('\n') + QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
  }
  return text;
}

void CountPlotWidget::paintEvent(QPaintEvent* event) {
  // The comparison is in device pixels, so a change of the screen's scale rebuilds the picture
  // just as a new size does.
  if (m_picture.isNull() || m_picture.size() != size() * devicePixelRatioF()) Rebuild(false);
  QPainter painter(this);
  // Only the exposed part is copied. The source rectangle is in the image's own pixels: at ratio
  // 2, the position (10, 20) is read from (20, 40).
  painter.drawImage(event->rect(), m_picture,
                    QRectF(QPointF(event->rect().topLeft()) * devicePixelRatioF(),
                           QSizeF(event->rect().size()) * devicePixelRatioF()));
}

void CountPlotWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the picture is dropped: m_view is in axis units and doesn't depend on the size.
  m_picture = QImage();
}

void CountPlotWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The font matters because PlotArea takes the left margin from it, so every position in the
  // picture may shift.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
    m_picture = QImage();
    update();
  }
}

bool CountPlotWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int i = PointAt(help->pos());
    if (i >= 0) {
      QToolTip::showText(help->globalPos(), ShownAsItIs(PointText(i)), this);
    } else {
      // No point within reach: a tip still open for another point is taken away.
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

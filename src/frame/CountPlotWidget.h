#pragma once

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/CountPoints.h"

class QPaintDevice;
class QPainter;

// The count plot: value A (and value B) of the running protocol's result lines against the
// sample number, on a linear or logarithmic value axis. It keeps a picture of what it drew and
// adds only the new segment for each new point; the axes take headroom when they grow, so a
// point outside them (which redraws everything) comes rarely: a protocol of n samples redraws
// about log(n) times.
class CountPlotWidget final : public QWidget {
  Q_OBJECT
 public:
  explicit CountPlotWidget(const CountPoints& points, QWidget* parent = nullptr);

  // The points grew by appending (or, when their generation changed, were replaced).
  void PointsAdded();
  void SetLogarithmic(bool bLogarithmic);
  [[nodiscard]] bool IsLogarithmic() const { return m_bLog; }

  // Draws the whole plot at the given size onto any paint device (a picture for PNG, an SVG).
  void Render(QPainter& painter, const QSize& size) const;
  // Where point i's value A (bValueB: its value B) is drawn; false when the axis cannot show it.
  [[nodiscard]] bool PointPosition(int i, bool bValueB, QPointF& at) const;
  // The point nearest to a position in the widget within a few pixels, or -1.
  [[nodiscard]] int PointAt(const QPoint& pos) const;
  // The text the pointer shows on point i.
  [[nodiscard]] QString PointText(int i) const;
  // How often the whole plot was drawn again (the picture rebuilt).
  [[nodiscard]] int FullRedraws() const { return m_nFullRedraws; }

  // A mark on the value axis, at a value (not its logarithm); a labelled one has its grid line.
  struct Tick {
    double value = 0;
    bool bLabelled = false;
  };
  // The value axis's marks for the range [lo, hi] of axis units (log10 of the value on a
  // logarithmic axis): on a linear axis about five round steps, all labelled; on a logarithmic
  // one a labelled mark at every decade and unlabelled ones at 2 to 9 times it, of which 2 and
  // 5 (or all) are labelled too when the range holds fewer than two decades.
  [[nodiscard]] static std::vector<Tick> ValueTicks(double lo, double hi, bool bLogarithmic);
  // The value axis's marks as the plot draws them now (none before there are points).
  [[nodiscard]] std::vector<Tick> ValueTicks() const;
  // The name written along the value axis.
  [[nodiscard]] QString ValueAxisName() const;

  QSize sizeHint() const override { return {520, 240}; }
  QSize minimumSizeHint() const override { return {220, 120}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The axes' ranges in axis units (log10 of the value on a logarithmic axis).
  struct View {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    bool valid = false;
  };
  [[nodiscard]] QRectF PlotArea(const QSize& size) const;
  [[nodiscard]] bool YOf(double value, double& axis) const;
  // The axis value of a point's A or B count, false when it has none or the axis cannot show it.
  [[nodiscard]] bool SeriesY(const CountPoints::Point& p, bool bValueB, double& y) const;
  [[nodiscard]] QPointF Map(const View& view, const QRectF& area, double x, double yAxis) const;
  // Axis ranges that hold every point, with headroom.
  [[nodiscard]] View Fit() const;
  [[nodiscard]] bool Holds(const View& view, const CountPoints::Point& p) const;
  void DrawAll(QPainter& painter, const QSize& size, const View& view) const;
  void DrawFrom(QPainter& painter, const QRectF& area, const View& view, std::size_t first,
                std::size_t last) const;
  // Draws the picture whole; `repaint` asks for a paint of the widget.
  void Rebuild(bool repaint = true);

  const CountPoints& m_points;
  bool m_bLog = false;
  View m_view;
  QImage m_picture;
  std::size_t m_nDrawn = 0;           // points in the picture
  std::uint64_t m_nGeneration = 0;    // of the points in the picture
  bool m_bDrawnB = false;             // the legend shows value B
  int m_nFullRedraws = 0;
};

// The count plot's cost per point: with 100 or 10,000 points already plotted, one more result
// line reaches the panel and the plot is painted. A point inside the axes costs one segment;
// "rising" lets the sample number climb past the axis, so the rare whole redraws that follow
// the axis are paid for in the average. BM_RedrawWhole is the cost of drawing all points once
// (a resize, a change of axis, a rescale). It runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>

#include "document/CQuorvixDoc.h"
#include "frame/CountPlotPanel.h"
#include "frame/CountPlotWidget.h"
#include "support/GuiBench.h"

namespace {

std::string Line(long sample, long value) {
  return "05,1," + std::to_string(sample) + ",1," + std::to_string(value) + ".00,1.00," +
         std::to_string(value / 2) + ".00\r\n";
}

struct Plot : OfflineApp {
  CountPlotPanel panel{app.Events()};

  explicit Plot(long points) {
    panel.resize(760, 300);
    panel.show();
    QApplication::processEvents();
    for (long i = 1; i <= points; ++i) panel.OnLineReceived(Line(i, 1000 + (i * 37) % 400));
    panel.Plot()->repaint();
  }
};

void BM_AddAndPaintOnePoint(benchmark::State& state) {
  const long n = state.range(0);
  Plot plot(n);
  long i = 0;
  for (auto _ : state) {
    ++i;
    plot.panel.OnLineReceived(Line(1 + i % n, 1000 + (i * 53) % 400));
    plot.panel.Plot()->repaint();
  }
  state.SetLabel(std::to_string(n) + " points");
}
BENCHMARK(BM_AddAndPaintOnePoint)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_AddAndPaintOnePointRising(benchmark::State& state) {
  const long n = state.range(0);
  Plot plot(n);
  long i = n;
  for (auto _ : state) {
    ++i;
    plot.panel.OnLineReceived(Line(i, 1000 + (i * 53) % 400));
    plot.panel.Plot()->repaint();
  }
  state.SetLabel(std::to_string(n) + " points, then rising; " +
                 std::to_string(plot.panel.Plot()->FullRedraws()) + " whole redraws");
}
BENCHMARK(BM_AddAndPaintOnePointRising)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RedrawWhole(benchmark::State& state) {
  Plot plot(state.range(0));
  QImage image(760, 300, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    plot.panel.Plot()->Render(painter, image.size());
  }
  state.SetLabel(std::to_string(state.range(0)) + " points");
}
BENCHMARK(BM_RedrawWhole)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }

// The monitor view's cost per received line, as the window pays it: add one line to a document
// that already holds N lines, let the view take the update, scroll to the end as a user who
// follows the latest line would, and let the event loop paint what that asked for (the
// pixels in sight move up a row, the new line's row is drawn). The cost should not depend on
// N: compare the times of the two sizes. While the document grows, the scroll bar's range
// changes with every line and its repaint is most of the cost; once the document holds as
// many lines as it keeps, the range stays. It runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "document/CQuorvixDoc.h"
#include "frame/CQuorvixView.h"
#include "frame/Resources.h"
#include "support/GuiBench.h"

namespace {

// A counter's result line as the display keeps it.
const std::string kLine = "  12\t  1\t 600.0\t   48213\t  4821.3\t  1.44\t  A\t  0.9871";

struct Monitor : OfflineApp {
  CQuorvixView view{app.GetDocument()};

  explicit Monitor(int lines) {
    view.resize(760, 480);
    view.show();
    app.NewDocument();
    for (int i = 1; i < lines; ++i) {
      app.GetDocument().AddLine() = kLine;
      app.GetDocument().UpdateAllViews();
    }
    // Where a user would be: looking at the latest lines.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.viewport()->repaint();
  }
};

void BM_AddAndPaintOneLine(benchmark::State& state) {
  Monitor monitor(static_cast<int>(state.range(0)));
  QApplication::processEvents();
  for (auto _ : state) {
    monitor.app.GetDocument().AddLine() = kLine;
    monitor.app.GetDocument().UpdateAllViews();
    monitor.view.verticalScrollBar()->setValue(monitor.view.verticalScrollBar()->maximum());
    QApplication::processEvents();
  }
  state.SetLabel(std::to_string(state.range(0)) + " lines");
}
BENCHMARK(BM_AddAndPaintOneLine)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv, InitQuorvixResources); }

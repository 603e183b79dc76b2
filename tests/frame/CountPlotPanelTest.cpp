#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "app/PanelSettings.h"
#include "frame/CountPlotPanel.h"
#include "frame/CountPlotWidget.h"
#include "frame/PanelDocks.h"

namespace {

class CountPlotPanelTest : public DesktopFixture {
 protected:
  CountPlotPanel& Panel() { return *m_frame->Panels()->Plot(); }
  CountPlotWidget& Plot() { return *Panel().Plot(); }
  void ShowPlot() {
    QAction* item = m_frame->Panels()->PlotDock()->toggleViewAction();
    if (!item->isChecked()) item->trigger();
    m_frame->resize(900, 700);
    QApplication::processEvents();
  }
  std::string Profile() const { return ReadFileBytes(ProfilePath()); }
};

// The View item shows the panel; what was shown, and the axis, come back at the next start.
TEST_F(CountPlotPanelTest, TheViewItemShowsThePanelAndTheProfileKeepsItWithTheAxis) {
  Start();
  QAction* item = m_frame->Panels()->PlotDock()->toggleViewAction();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(m_frame->Panels()->PlotDock()->isVisible());
  item->trigger();
  EXPECT_TRUE(m_frame->Panels()->PlotDock()->isVisible());
  Panel().findChild<QComboBox*>(QStringLiteral("plotAxis"))->setCurrentIndex(1);
  EXPECT_TRUE(Plot().IsLogarithmic());
  EXPECT_NE(Profile().find("[Panels]\nCountPlot=1\nPlotAxis=1\n"), std::string::npos) << Profile();

  TearDown();
  Start();
  EXPECT_TRUE(m_frame->Panels()->PlotDock()->toggleViewAction()->isChecked());
  EXPECT_TRUE(m_frame->Panels()->PlotDock()->isVisible());
  EXPECT_TRUE(Panel().IsLogarithmic());
  m_frame->Panels()->PlotDock()->toggleViewAction()->trigger();
  EXPECT_NE(Profile().find("CountPlot=0\n"), std::string::npos);
}

// The points come from the lines as the document handles them and go with the next document;
// a hidden panel keeps counting, so showing it later shows the whole protocol.
TEST_F(CountPlotPanelTest, PointsFollowTheProtocolAndANewDocumentEmptiesThePanel) {
  Start();
  Receive("05,1,001,1,1137.50,2.1,452.25\r\n");
  Receive("05,1,002,2,1275.00,2.2\r\n");
  Receive("05,1,003,3\r\n");
  EXPECT_EQ(Panel().Points().Size(), 2u) << "counted while hidden";
  ShowPlot();
  EXPECT_EQ(Panel().findChild<QLabel*>(QStringLiteral("plotCount"))->text(), QStringLiteral("2 points"));
  EXPECT_TRUE(Panel().findChild<QPushButton*>(QStringLiteral("plotSavePoints"))->isEnabled());
  QPointF at;
  ASSERT_TRUE(Plot().PointPosition(1, false, at));
  EXPECT_EQ(Plot().PointAt(at.toPoint()), 1);
  EXPECT_TRUE(Plot().PointText(1).contains(QStringLiteral("05,1,002,2,1275.00,2.2")));
  EXPECT_TRUE(Plot().PointText(0).contains(QStringLiteral("B 452.25")));
  EXPECT_FALSE(Plot().PointPosition(1, true, at)) << "the second line has no value B";

  Receive("05,EOP\r\n");
  m_app->OnIdle();
  EXPECT_EQ(Panel().Points().Size(), 0u);
  Receive("03,1,010,1,5.0,0.1\r\n");
  EXPECT_EQ(Panel().Points().Size(), 1u);
}

// The plot adds each point to what it drew; the axes grow with headroom, so a long protocol
// with rising sample numbers draws the plot whole only now and then.
TEST_F(CountPlotPanelTest, APointIsAddedWithoutRedrawingThePlotWhole) {
  Start();
  ShowPlot();
  Receive("05,1,1,1,1000.00,1.0\r\n");
  QApplication::processEvents();
  const int before = Plot().FullRedraws();
  for (int i = 2; i <= 3000; ++i) {
    Panel().OnLineReceived("05,1," + std::to_string(i) + ",1," +
                           std::to_string(1000 + (i * 37) % 200) + ".00,1.0\r\n");
  }
  QApplication::processEvents();
  EXPECT_EQ(Panel().Points().Size(), 3000u);
  EXPECT_LT(Plot().FullRedraws() - before, 60);
}

// A point beyond the room the axes left (sample numbers past the headroom, a count far above
// the others) fits the axes again: every point is drawn inside the plot.
TEST_F(CountPlotPanelTest, PointsBeyondTheAxesHeadroomFitThePlotAgain) {
  struct Case {
    const char* name;
    int samples;
    std::function<int(int)> valueA;  // of sample i
  };
  const Case cases[] = {
      {"samples rising, counts steady", 400, [](int) { return 1000; }},
      {"a count far above within the samples' room", 120, [](int i) { return i < 100 ? 1000 : 50000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    Start();
    ShowPlot();
    Receive("05,1,1,1,1000.00,1.0\r\n");
    QApplication::processEvents();
    const QRectF plot(QPointF(0, 0), QSizeF(Plot().size()));
    for (int i = 2; i <= c.samples; ++i) {
      Panel().OnLineReceived("05,1," + std::to_string(i) + ",1," + std::to_string(c.valueA(i)) + ".00,1.0\r\n");
      QPointF at;
      ASSERT_TRUE(Plot().PointPosition(i - 1, false, at));
      ASSERT_TRUE(plot.contains(at)) << "sample " << i << " drawn at " << at.x() << "," << at.y();
    }
  }
}

// A logarithmic axis cannot show 0 or less: such a value is left out, the others stay.
TEST_F(CountPlotPanelTest, ALogarithmicAxisLeavesOutValuesOfZeroAndBelow) {
  Start();
  ShowPlot();
  Receive("05,1,001,1,100.00,1.0,0\r\n");
  Receive("05,1,002,2,-5.00,1.0,10\r\n");
  Receive("05,1,003,3,10000.00,1.0,1000\r\n");
  Panel().SetLogarithmic(true);
  QApplication::processEvents();
  QPointF a1;
  QPointF a3;
  QPointF at;
  ASSERT_TRUE(Plot().PointPosition(0, false, a1));
  ASSERT_TRUE(Plot().PointPosition(2, false, a3));
  EXPECT_FALSE(Plot().PointPosition(1, false, at));
  EXPECT_FALSE(Plot().PointPosition(0, true, at));
  EXPECT_TRUE(Plot().PointPosition(1, true, at));
  EXPECT_GT(a1.y(), a3.y()) << "higher values stand higher";
  Panel().SetLogarithmic(false);
  EXPECT_TRUE(Plot().PointPosition(1, false, at));
}

// The value axis's marks: on a logarithmic axis a label at every decade and marks between;
// with fewer than two decades in sight, 2 and 5 (or every mark) labelled too.
TEST(CountPlotTicks, ALogarithmicAxisLabelsEveryDecadeWithMarksBetween) {
  struct Case {
    double lo, hi;  // axis units: log10 of the value on a logarithmic axis
    bool log;
    std::vector<double> labelled;
    int between;  // unlabelled marks
  };
  const Case cases[] = {
      {0, 3, true, {1, 10, 100, 1000}, 24},
      {1.8, 3.2, true, {100, 1000}, 11},            // 70 80 90, 200..900
      {-1, 6.5, true, {0.1, 1, 10, 100, 1e3, 1e4, 1e5, 1e6}, 7 * 8 + 2},  // 2e6, 3e6
      {2.05, 2.75, true, {200, 500}, 2},            // 112..562: 300 and 400 between
      {2.1, 2.6, true, {200, 300}, 0},              // 126..398: every mark labelled
      {0, 1000, false, {0, 200, 400, 600, 800, 1000}, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> labelled;
    int between = 0;
    for (const CountPlotWidget::Tick& tick : CountPlotWidget::ValueTicks(c.lo, c.hi, c.log)) {
      if (tick.bLabelled) {
        labelled.push_back(tick.value);
      } else {
        ++between;
      }
    }
    ASSERT_EQ(labelled.size(), c.labelled.size()) << c.lo << ".." << c.hi;
    for (std::size_t i = 0; i < labelled.size(); ++i) {
      EXPECT_NEAR(labelled[i], c.labelled[i], 1e-9 * c.labelled[i] + 1e-12) << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(between, c.between) << c.lo << ".." << c.hi;
  }
}

// The value axis is named, upwards along the plot's left edge, by what it shows.
TEST_F(CountPlotPanelTest, TheValueAxisIsNamed) {
  Start();
  ShowPlot();
  Receive("05,1,001,1,100.00,1.0\r\n");
  Receive("05,1,002,2,5000.00,1.0\r\n");
  EXPECT_EQ(Plot().ValueAxisName(), "value A");
  Panel().SetLogarithmic(true);
  EXPECT_EQ(Plot().ValueAxisName(), "value A (log)");
  int decades = 0;
  for (const CountPlotWidget::Tick& tick : Plot().ValueTicks()) {
    if (tick.bLabelled) ++decades;
  }
  EXPECT_GE(decades, 2);
  Receive("05,1,003,3,100.00,1.0,400\r\n");
  EXPECT_EQ(Plot().ValueAxisName(), "values A, B (log)");

  // Drawn: the strip left of the value labels holds the name's dark pixels, and nothing else.
  QImage picture(600, 300, QImage::Format_RGB32);
  {
    QPainter painter(&picture);
    Plot().Render(painter, picture.size());
  }
  const int strip = QFontMetrics(Plot().font()).height() + 6;
  int dark = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < strip; ++x) {
      if (qGray(picture.pixel(x, y)) < 128) ++dark;
    }
  }
  EXPECT_GT(dark, 20);
}

TEST_F(CountPlotPanelTest, SavesThePictureAsPngOrSvgAndThePointsAsCsv) {
  Start();
  ShowPlot();
  Receive("05,1,001,1,100.00,1.0,400\r\n");
  Receive("05,1,002,2,150.00,1.0,300\r\n");
  const QString png = QString::fromStdString(m_dir / "plot.png");
  const QString svg = QString::fromStdString(m_dir / "plot.svg");
  const QString csv = QString::fromStdString(m_dir / "points.csv");
  ASSERT_TRUE(Panel().SaveImage(png));
  const QImage image(png);
  EXPECT_EQ(image.size(), Plot().size());
  ASSERT_TRUE(Panel().SaveImage(svg));
  EXPECT_NE(ReadFileBytes(svg.toStdString()).find("<svg"), std::string::npos);
  ASSERT_TRUE(Panel().SavePoints(csv));
  EXPECT_EQ(ReadFileBytes(csv.toStdString()), "sample,valueA,valueB\n1,100,400\n2,150,300\n");
  // A folder that is not there: the save fails and says so, and leaves nothing behind.
  EXPECT_FALSE(Panel().SavePoints(QString::fromStdString(m_dir / "missing/points.csv")));
  EXPECT_FALSE(Panel().SaveImage(QString::fromStdString(m_dir / "missing/plot.png")));

  // The buttons ask for the name; a name without an ending gets the format's.
  Panel().SetAskFileName([&](const QString&, const QString&) {
    return QString::fromStdString(m_dir / "asked");
  });
  Panel().findChild<QPushButton*>(QStringLiteral("plotSavePoints"))->click();
  EXPECT_TRUE(FileExists(m_dir / "asked.csv"));
}

}  // namespace

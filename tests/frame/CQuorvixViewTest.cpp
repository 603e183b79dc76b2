#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "app/CQuorvixApp.h"
#include "app/CommandIds.h"
#include "document/CQuorvixDoc.h"
#include "frame/CQuorvixView.h"
#include "frame/MonitorFindBar.h"
#include "support/AppFixture.h"

namespace {

// ---- The layout in the font's units ----

TEST(MonitorLayoutTest, TenTabStopsFromTheDigitWidth) {
  const MonitorLayout layout(16, 8);
  const std::array<int, 10> expected = {29, 61, 101, 149, 245, 341, 437, 533, 629, 725};
  EXPECT_EQ(layout.TabStops(), expected);
  EXPECT_EQ(MonitorLayout(13, 7).TabStops()[0], 26);
}

TEST(MonitorLayoutTest, TabGoesToTheNextStopToTheRight) {
  const MonitorLayout layout(16, 8);
  const std::pair<int, int> cases[] = {
      {5, 29}, {28, 29}, {29, 61}, {30, 61}, {724, 725},
      // Past the tenth stop the columns go on every 12 digit widths.
      {725, 821}, {800, 821}, {821, 917}};
  for (const auto& [x, stop] : cases) EXPECT_EQ(layout.NextTabStop(x), stop) << "x " << x;
}

TEST(MonitorLayoutTest, LaysOutRunsOnTheStops) {
  const MonitorLayout layout(16, 8);
  const auto eightEach = [](std::string_view run) { return static_cast<int>(run.size()) * 8; };
  struct Case {
    const char* text;
    int width;
    std::vector<std::pair<int, std::string>> runs;
  };
  const Case cases[] = {
      {"", 0, {}},
      {"abc", 24, {{5, "abc"}}},
      {"ab\tc", 32, {{5, "ab"}, {29, "c"}}},
      {"\t\tx", 64, {{61, "x"}}},
      // A run that reaches over a stop: the tab goes to the stop after it.
      {"0123\tx", 64, {{5, "0123"}, {61, "x"}}},
      {"a\t", 24, {{5, "a"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, std::string>> runs;
    const int width = layout.LayOut(c.text, eightEach, [&](int x, std::string_view run) { runs.emplace_back(x, run); });
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

TEST(MonitorLayoutTest, ExtentGrowsWithLinesAndWidthAndNeverShrinks) {
  const MonitorLayout layout(16, 8);
  struct Case {
    DocSize stored;
    int lines;
    int widest;
    int cx;
    int cy;
  };
  const Case cases[] = {
      {{640, 480}, 1, 20, 640, 480},
      {{640, 480}, 100, 20, 640, 1618},
      {{640, 480}, 3, 700, 710, 480},
      {{710, 1618}, 3, 100, 710, 1618},
      {{640, 480}, 29, 631, 641, 482},  // (29 + 1) * 16 + 2, 631 + 10
      // No 16-bit limit: a long protocol stays reachable.
      {{640, 480}, 5000, 20, 640, 80018},
  };
  for (const Case& c : cases) {
    const DocSize size = layout.Extent(c.stored, c.lines, c.widest);
    EXPECT_EQ(size.cx, c.cx) << c.lines << " lines, widest " << c.widest;
    EXPECT_EQ(size.cy, c.cy) << c.lines << " lines, widest " << c.widest;
  }
}

TEST(MonitorLayoutTest, ScrollStepsAreATenthAndAHundredthOfTheExtent) {
  struct Case {
    int total;
    int page;
    int line;
  };
  const Case cases[] = {{480, 48, 4}, {640, 64, 6}, {1618, 161, 16}, {710, 71, 7}, {9, 1, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    const MonitorLayout::Steps steps = MonitorLayout::ScrollSteps(c.total);
    EXPECT_EQ(steps.page, c.page) << c.total;
    EXPECT_EQ(steps.line, c.line) << c.total;
  }
}

TEST(MonitorLayoutTest, RowsInABandOfTheDocument) {
  const MonitorLayout layout(16, 8);
  EXPECT_EQ(layout.RowsIn(0, 480, 1), std::make_pair(0, 1));
  EXPECT_EQ(layout.RowsIn(0, 18, 100), std::make_pair(0, 1));
  EXPECT_EQ(layout.RowsIn(0, 19, 100), std::make_pair(0, 2));
  EXPECT_EQ(layout.RowsIn(1602, 1618, 100), std::make_pair(100, 100));
  EXPECT_EQ(layout.RowsIn(160, 320, 100), std::make_pair(9, 20));
}

// ---- The view on a document ----

class MonitorViewTest : public ::testing::Test {
 protected:
  MonitorViewTest() : m_view(m_app.GetDocument()) {
    m_view.resize(400, 300);
    m_view.show();
    m_app.NewDocument();
    m_h = QFontMetrics(m_view.font()).height();
    m_w = QFontMetrics(m_view.font()).horizontalAdvance(QLatin1Char('0'));
  }
  CQuorvixDoc& Doc() { return m_app.GetDocument(); }
  // A line as the parser leaves it for display, then the views' update.
  void Show(const std::string& text) {
    Doc().AddLine() = text;
    Doc().UpdateAllViews();
  }

  AppFixture m_parts{"QUORVIX.INI", ""};
  std::unique_ptr<CQuorvixApp> m_pApp = m_parts.MakeApp();
  CQuorvixApp& m_app = *m_pApp;
  CQuorvixView m_view;
  int m_h = 0;
  int m_w = 0;
};

TEST_F(MonitorViewTest, MetricsComeFromTheFixedWidthFont) {
  EXPECT_EQ(m_view.Layout().RowHeight(), m_h);
  EXPECT_EQ(m_view.Layout().DigitWidth(), m_w);
  EXPECT_TRUE(QFontInfo(m_view.font()).fixedPitch());
  EXPECT_EQ(m_view.Layout().TabStops()[9], 90 * m_w + 5);
}

TEST_F(MonitorViewTest, NewDocumentIsOneLineOnTheDefaultArea) {
  EXPECT_EQ(Doc().GetLineCount(), 1);
  m_view.OnUpdate();
  EXPECT_EQ(Doc().m_sizeDoc.cx, 640);
  EXPECT_EQ(Doc().m_sizeDoc.cy, 480);
  EXPECT_EQ(m_view.verticalScrollBar()->maximum(), 480 - m_view.viewport()->height());
}

TEST_F(MonitorViewTest, HeightGrowsWithTheLinesAndScrollsOverThem) {
  for (int i = 1; i < 100; ++i) Show("1\t2\t3");
  EXPECT_EQ(Doc().m_sizeDoc.cy, 101 * m_h + 2);
  EXPECT_EQ(m_view.verticalScrollBar()->maximum(), 101 * m_h + 2 - m_view.viewport()->height());
  EXPECT_EQ(m_view.verticalScrollBar()->pageStep(), (101 * m_h + 2) / 10);
  EXPECT_EQ(m_view.verticalScrollBar()->singleStep(), (101 * m_h + 2) / 100);
  EXPECT_EQ(m_view.horizontalScrollBar()->pageStep(), 64);
}

TEST_F(MonitorViewTest, WidthGrowsWithAWideLineAndNeverShrinks) {
  // A tab to the last stop and a run of digits: a width known in digit widths.
  const std::string wide = std::string(9, '\t') + "\t" + std::string(10, '0');
  Show("x");
  Show(wide);
  const int drawn = m_view.LineWidth(2);
  EXPECT_EQ(drawn, m_view.Layout().NextTabStop(m_view.Layout().TabStops()[8]) - 5 + 10 * m_w);
  EXPECT_EQ(Doc().m_sizeDoc.cx, std::max(640, drawn + 10));
  const int grown = Doc().m_sizeDoc.cx;
  Show("short");
  EXPECT_EQ(Doc().m_sizeDoc.cx, grown);
}

TEST_F(MonitorViewTest, LinesAreAsWideAsTheFontDrawsTheirRuns) {
  // The fixed-width font's table gives every run's width without shaping it; runs with a soft
  // hyphen (no room inside a run) or a control character are measured as the font lays them out.
  EXPECT_TRUE(m_view.DrawsFromGlyphTable());
  const QFontMetrics metrics(m_view.font());
  const auto advance = [&](std::string_view run) {
    return metrics.horizontalAdvance(QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())));
  };
  std::string latin1;
  for (int c = 0xA0; c < 0x100; ++c) latin1 += static_cast<char>(c);
  const std::string lines[] = {
      "05\t1\t001\t1\t1000.00", "AVATToWaYo.,1.1", "soft\xADhyphen\t\xAD", "a\x01" "b\x7F" "c", latin1, "\t\t",
  };
  for (const std::string& line : lines) Show(line);
  for (int i = 0; i < static_cast<int>(std::size(lines)); ++i) {
    EXPECT_EQ(m_view.LineWidth(i + 1), m_view.Layout().LayOut(lines[i], advance)) << "line " << i + 1;
  }
}

TEST_F(MonitorViewTest, AMarkerAppendedToTheLastLineIsMeasuredAgain) {
  Show("12345");
  const int before = m_view.LineWidth(1);
  Doc().m_lines.back() += std::string(200, '0');
  m_view.OnUpdate();
  EXPECT_EQ(m_view.LineWidth(1), before + 200 * m_w);
  EXPECT_EQ(Doc().m_sizeDoc.cx, std::max(640, before + 200 * m_w + 10));
}

TEST_F(MonitorViewTest, FirstReceivedLineShowsTheTop) {
  for (int i = 1; i < 200; ++i) Show("line");
  m_view.verticalScrollBar()->setValue(m_view.verticalScrollBar()->maximum());
  ASSERT_GT(m_view.verticalScrollBar()->value(), 0);
  m_app.NewDocument();
  Show("05,NEXT PROTOCOL");
  EXPECT_EQ(m_view.verticalScrollBar()->value(), 0);
  EXPECT_EQ(Doc().m_sizeDoc.cy, 480);
}

TEST_F(MonitorViewTest, WhileTwoLinesAreShownEveryPaintReturnsToTheTop) {
  m_view.resize(200, 100);
  Show("05,FIRST LINE");
  QScrollBar* bars[] = {m_view.verticalScrollBar(), m_view.horizontalScrollBar()};
  for (QScrollBar* bar : bars) {
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
  }
  static_cast<void>(m_view.viewport()->grab());
  for (QScrollBar* bar : bars) EXPECT_EQ(bar->value(), 0);

  Show("1,2,3");
  for (QScrollBar* bar : bars) bar->setValue(bar->maximum());
  static_cast<void>(m_view.viewport()->grab());
  for (QScrollBar* bar : bars) EXPECT_EQ(bar->value(), bar->maximum()) << "from the third line on it stays";
}

// The document drops its oldest lines: the view shows the held ones from row 0, forgets the
// measurements of the dropped ones, and keeps the line that was at the top at the top.
TEST_F(MonitorViewTest, DroppedLinesMoveTheRowsUpAndWhatIsInSightStays) {
  Doc().SetDisplayLimit(50);
  for (int i = 1; i < 50; ++i) Show("line " + std::to_string(i));
  QScrollBar* bar = m_view.verticalScrollBar();
  bar->setValue(30 * m_h);  // line 30 at the top
  ASSERT_EQ(bar->value(), 30 * m_h);
  for (int i = 50; i < 60; ++i) Show("line " + std::to_string(i));
  ASSERT_EQ(Doc().GetFirstLine(), 10);
  EXPECT_EQ(bar->value(), 20 * m_h) << "line 30 is in row 20 now";
  EXPECT_EQ(Doc().m_sizeDoc.cy, 51 * m_h + 2) << "the rows of the held lines";
  EXPECT_EQ(m_view.ShownFirstLine(), 10);
  EXPECT_EQ(m_view.ShownLineCount(), 50);
  EXPECT_EQ(m_view.ShownText(20), "line 30");
  EXPECT_EQ(m_view.ShownText(49), "line 59");
  EXPECT_EQ(m_view.LineWidth(49), 7 * m_w);
  static_cast<void>(m_view.viewport()->grab());
  EXPECT_GT(m_view.LastPaintedRows(), 0);

  // Far more lines than held: the view is at the top, the extent stays that of 50 lines.
  for (int i = 60; i < 400; ++i) Show("line " + std::to_string(i));
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(Doc().m_sizeDoc.cy, 51 * m_h + 2);
  EXPECT_EQ(m_view.ShownText(0), "line 350");
  EXPECT_EQ(m_view.LineWidth(49), 8 * m_w);

  // At the end the view follows the newest lines.
  bar->setValue(bar->maximum());
  Show("line 400");
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(m_view.ShownText(49), "line 400");
}

TEST_F(MonitorViewTest, PaintsOnlyTheRowsInSight) {
  for (int i = 1; i < 5000; ++i) Show("1\t2\t3\t4");
  m_view.verticalScrollBar()->setValue(m_view.verticalScrollBar()->maximum() / 2);
  static_cast<void>(m_view.viewport()->grab());
  const int inSight = m_view.viewport()->height() / m_h + 2;
  EXPECT_GT(m_view.LastPaintedRows(), 0);
  EXPECT_LE(m_view.LastPaintedRows(), inSight);
}

TEST_F(MonitorViewTest, ANewLineLaysOutAndRepaintsItsOwnRowOnly) {
  for (int i = 1; i < 8; ++i) Show("05\t1\t00" + std::to_string(i));
  QApplication::processEvents();
  Show("05\t1\t008");
  QApplication::processEvents();
  EXPECT_EQ(m_view.LastPaintedRows(), 1);
  EXPECT_EQ(m_view.LastLaidOutRows(), 1);

  // A marker appended to the last line: that row again, laid out anew.
  Doc().m_lines.back() += "<CE-4>";
  Doc().UpdateAllViews();
  QApplication::processEvents();
  EXPECT_EQ(m_view.LastPaintedRows(), 1);
  EXPECT_EQ(m_view.LastLaidOutRows(), 1);
  EXPECT_EQ(m_view.ShownText(8), "05\t1\t008<CE-4>");
}

TEST_F(MonitorViewTest, ALineCostsTheSameInALongDocument) {
  for (int i = 1; i < 20000; ++i) Doc().AddLine() = "05\t1\t001\t1\t1000.00";
  Doc().UpdateAllViews();
  m_view.verticalScrollBar()->setValue(m_view.verticalScrollBar()->maximum());
  QApplication::processEvents();
  // The latest rows in sight: the new line comes into the free row below them, and only
  // that row is drawn.
  Show("05\t1\t002");
  QApplication::processEvents();
  EXPECT_EQ(m_view.LastPaintedRows(), 1);
  EXPECT_EQ(m_view.LastLaidOutRows(), 1);
  // The document holds the newest lines only; the view shows those.
  const int held = static_cast<int>(CQuorvixDoc::kMaxDisplayLines);
  EXPECT_EQ(m_view.ShownLineCount(), held);
  EXPECT_EQ(m_view.ShownText(held - 1), "05\t1\t002");
}

TEST_F(MonitorViewTest, FollowingRepaintsTheNewRowsOnceAtTheFrame) {
  m_view.SetFollowNewLines(true);
  for (int i = 1; i < 4; ++i) Show("05\t1\t00" + std::to_string(i));
  m_view.ShowPendingFrame();
  QApplication::processEvents();
  const int paints = m_view.Paints();
  for (int i = 4; i < 7; ++i) Show("05\t1\t00" + std::to_string(i));
  ASSERT_TRUE(m_view.FramePending());
  EXPECT_EQ(m_view.ShownLineCount(), 7) << "the lines are taken at once";
  m_view.ShowPendingFrame();
  EXPECT_FALSE(m_view.FramePending());
  QApplication::processEvents();
  EXPECT_EQ(m_view.Paints(), paints + 1);
  EXPECT_EQ(m_view.LastPaintedRows(), 3);
  EXPECT_EQ(m_view.LastLaidOutRows(), 3);
}

TEST_F(MonitorViewTest, ANarrowFindBarKeepsItsTextReadableAndEveryButtonInside) {
  Show("05\t1\t001\t1\t1000.00");
  m_view.OpenFindBar();
  MonitorFindBar& bar = *m_view.FindBar();
  bar.Field()->setText(QStringLiteral("1000.00 and more"));  // not found: the state is the longest
  ASSERT_FALSE(m_view.FindNext(true));
  // As wide as the window at its first size gives the monitor beside the filed protocols.
  for (const int width : {600, 420}) {
    SCOPED_TRACE(width);
    m_view.resize(width, 300);
    QApplication::processEvents();
    EXPECT_GE(bar.Field()->width(), 7 * m_w) << "the text typed shows";
    for (const char* name : {"findNext", "findPrevious", "findClose"}) {
      const QWidget* button = bar.findChild<QWidget*>(QString::fromLatin1(name));
      EXPECT_LE(button->geometry().right(), bar.width()) << name;
      EXPECT_GE(button->width(), button->sizeHint().width()) << name;
    }
    const QWidget* matchCase = bar.findChild<QWidget*>(QStringLiteral("findMatchCase"));
    EXPECT_GE(matchCase->width(), matchCase->sizeHint().width()) << "Match case whole";
  }
  EXPECT_EQ(bar.Field()->toolTip(), QStringLiteral("Not found"));
}

TEST_F(MonitorViewTest, APaintBetweenUpdatesShowsTheLastUpdate) {
  Show("05\t1\t001");
  // A line added and not yet prepared for display, as while the parser handles it.
  Doc().AddLine() = "05,1,002,2,1100.00\r\n";
  static_cast<void>(m_view.viewport()->grab());
  EXPECT_EQ(m_view.ShownLineCount(), 2);
  std::replace(Doc().m_lines.back().begin(), Doc().m_lines.back().end(), ',', '\t');
  Doc().m_lines.back().erase(Doc().m_lines.back().size() - 2);
  Doc().UpdateAllViews();
  EXPECT_EQ(m_view.ShownText(2), "05\t1\t002\t2\t1100.00");
}

// ---- The view in the frame, as the program runs it ----

class MonitorOnScreenTest : public DesktopFixture {
 protected:
  void SetUp() override {
    // Protocol 12 files Excel with a header row; every other protocol Plain.
    WriteFileBytes(ProfilePath(),
                   "[OutputSettings]\nOut12=1\n[Headers]\nHead1=Rack@Pos@CPM A\n[Data]\nDir=" + HomeDir() + "\n");
    Start();
    m_frame->resize(900, 600);
    m_frame->OnCommand(ID_ONLINE);
    Settle();
  }
  CQuorvixView& View() { return *m_frame->View(); }
  // What the screen shows in the view's viewport.
  QImage OnScreen() { return OnScreenAt(View().viewport()); }
  // The document's lines drawn straight onto white, text run by text run on the tab stops,
  // scrolled to the top, or down by `dy` pixels.
  QImage Expected(int dy = 0) {
    QImage image(View().viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -dy);
    painter.setFont(View().font());
    painter.setPen(Qt::black);
    const QFontMetrics metrics(View().font());
    const CQuorvixDoc& doc = m_app->GetDocument();
    const MonitorLayout& layout = View().Layout();
    const auto advance = [&](std::string_view run) {
      return metrics.horizontalAdvance(QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())));
    };
    for (int i = 0; i < doc.GetLineCount(); ++i) {
      layout.LayOut(doc.GetLine(i), advance, [&](int x, std::string_view run) {
        painter.drawText(x, layout.RowTop(i) + metrics.ascent(),
                         QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())));
      });
    }
    return image;
  }
};

TEST_F(MonitorOnScreenTest, BackToBackProtocolsShowExactlyTheDocument) {
  // Plain, then Excel with its header row twice in a row, then Plain again; every other
  // protocol ends after the user has scrolled down to its last lines, the others end with
  // the view at the top.
  const std::vector<std::vector<std::string>> protocols = {
      {"05,1,001,1,1000.00,2.00,400.00\r\n", "05,1,002,2,1100.00,2.10,410.00\r\n"},
      {"12,3,011,1,1159.50,2.20,455.00\r\n", "12,3,012,2,1297.00,2.30,507.25\r\n"},
      {"12,3,013,1,1159.50,2.20,455.00\r\n"},
      {"05,1,003,1,1000.00,2.00,400.00\r\n"},
  };
  bool scrolled = true;
  for (const std::vector<std::string>& protocol : protocols) {
    for (const std::string& line : protocol) {
      Receive(line);
      Settle();
      SCOPED_TRACE(line);
      const CQuorvixDoc& doc = m_app->GetDocument();
      EXPECT_EQ(doc.GetLine(0), line.starts_with("12") ? "Rack\tPos\tCPM A" : "");
      ASSERT_EQ(View().ShownLineCount(), doc.GetLineCount());
      for (int i = 0; i < doc.GetLineCount(); ++i) EXPECT_EQ(View().ShownText(i), doc.GetLine(i)) << "row " << i;
      EXPECT_TRUE(OnScreen() == Expected()) << "the screen shows what the document holds";
    }
    const std::string number = protocol.front().substr(0, 2);
    if (scrolled) {
      for (int i = 0; i < 60; ++i) Receive(number + ",1,900,1,1.00,1.00,1.00\r\n");
      Settle();
      View().verticalScrollBar()->setValue(View().verticalScrollBar()->maximum());
      View().horizontalScrollBar()->setValue(View().horizontalScrollBar()->maximum());
      Settle();
    }
    scrolled = !scrolled;
    Receive(number + ",EOP\r\n");
    Settle();
    m_app->OnIdle();  // the next protocol's document
  }
}

TEST_F(MonitorOnScreenTest, TheBarsComeWhenTheLinesOutgrowTheViewAndGoWithTheNextProtocol) {
  QScrollBar* vertical = View().verticalScrollBar();
  QScrollBar* horizontal = View().horizontalScrollBar();
  Receive("05,1,001,1,1000.00,2.00,400.00\r\n");
  Settle();
  ASSERT_FALSE(vertical->isVisible());
  ASSERT_FALSE(horizontal->isVisible());
  const QSize whole = View().viewport()->size();
  for (int i = 0; i < 60; ++i) Receive("05,1,002,1,1000.00,2.00,400.00\r\n");
  Settle();
  EXPECT_TRUE(vertical->isVisible());
  EXPECT_FALSE(horizontal->isVisible());
  EXPECT_EQ(View().viewport()->width(), whole.width() - vertical->width()) << "the bar takes its room from the view";
  Receive("05," + std::string(200, '1') + "\r\n");
  Settle();
  EXPECT_TRUE(horizontal->isVisible());
  EXPECT_EQ(View().viewport()->height(), whole.height() - horizontal->height());
  Receive("05,EOP\r\n");
  Settle();
  m_app->OnIdle();  // the next protocol's document
  Settle();
  EXPECT_FALSE(vertical->isVisible());
  EXPECT_FALSE(horizontal->isVisible());
  EXPECT_EQ(View().viewport()->size(), whole);
  EXPECT_TRUE(OnScreen() == Expected());
}

// A window made tall enough for every line takes the bar away and brings the view back to the
// top; made small again, the bar comes back and every scroll after shows the lines it should
// (the scroll area moves the pixels by the change from the position it was last told of).
TEST_F(MonitorOnScreenTest, AWindowThatOutgrowsTheLinesLosesTheBarAndScrollsRightWhenItComesBack) {
  QScrollBar* vertical = View().verticalScrollBar();
  Receive("05,1,001,1,1000.00,2.00,400.00\r\n");
  Settle();
  const QSize whole = View().viewport()->size();
  for (int i = 0; i < 40; ++i) Receive("05,1,002,1,1000.00,2.00,400.00\r\n");
  Settle();
  ASSERT_TRUE(vertical->isVisible());
  vertical->setValue(vertical->maximum());
  Settle();
  ASSERT_TRUE(OnScreen() == Expected(vertical->value()));

  m_frame->resize(900, 1000);
  Settle();
  ASSERT_GT(View().viewport()->height(), 42 * View().Layout().RowHeight() + 2) << "room for every line";
  EXPECT_FALSE(vertical->isVisible());
  EXPECT_EQ(vertical->value(), 0);
  EXPECT_EQ(View().viewport()->width(), whole.width());
  EXPECT_TRUE(OnScreen() == Expected());

  m_frame->resize(900, 600);
  Settle();
  ASSERT_TRUE(vertical->isVisible());
  EXPECT_EQ(View().viewport()->size(), QSize(whole.width() - vertical->width(), whole.height()));
  for (const int value : {vertical->maximum(), vertical->maximum() / 2, 0}) {
    vertical->setValue(value);
    Settle();
    EXPECT_TRUE(OnScreen() == Expected(value)) << "scrolled to " << value;
  }
}

// The scroll area lays itself out again (both bars, the viewport) after every change of a range
// it is told of, from the event loop; the range grows with every line, and only a bar that
// gains or loses its range changes that layout.
TEST_F(MonitorOnScreenTest, LinesThatLeaveTheBarsAsTheyAreLeaveTheLayoutAlone) {
  class QueuedCalls final : public QObject {
   public:
    int calls = 0;

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) ++calls;
      return QObject::eventFilter(watched, event);
    }
  } queued;
  QScrollBar* vertical = View().verticalScrollBar();
  for (int i = 0; i < 60; ++i) Receive("05,1,001,1,1000.00,2.00,400.00\r\n");
  Settle();
  ASSERT_TRUE(vertical->isVisible());
  const int maximum = vertical->maximum();
  View().installEventFilter(&queued);
  for (int i = 0; i < 50; ++i) {
    Receive("05,1,002,1,1000.00,2.00,400.00\r\n");
    Settle();
  }
  View().removeEventFilter(&queued);
  ASSERT_GT(vertical->maximum(), maximum);
  EXPECT_EQ(queued.calls, 0);
  EXPECT_TRUE(OnScreen() == Expected());
}

TEST_F(MonitorOnScreenTest, EveryCharacterShowsAsTheFontDrawsIt) {
  // Rows drawn from the glyph table and rows with characters that need shaping (a soft hyphen,
  // a control character) look as the font draws their runs.
  std::string upper;
  for (int c = 0xA0; c < 0x100; ++c) upper += static_cast<char>(c);
  std::string ascii;
  for (int c = 0x21; c < 0x7F; ++c) ascii += static_cast<char>(c);
  Receive("05,1,001,1,1000.00,2.00,400.00\r\n");
  Receive("05," + ascii.substr(0, 40) + "\r\n");
  Receive("05," + ascii.substr(40) + "\r\n");
  Receive("05," + upper.substr(0, 48) + "\r\n");
  Receive("05," + upper.substr(48) + ",soft\xADhyphen\r\n");
  Receive("05,bell\x07" "here\r\n");
  Settle();
  const CQuorvixDoc& doc = m_app->GetDocument();
  ASSERT_EQ(View().ShownLineCount(), doc.GetLineCount());
  for (int i = 0; i < doc.GetLineCount(); ++i) EXPECT_EQ(View().ShownText(i), doc.GetLine(i)) << "row " << i;
  EXPECT_TRUE(OnScreen() == Expected());
}

TEST_F(MonitorOnScreenTest, TheScrollBarShowsWhatAFreshBarShows) {
  // The bar repaints only the parts a change moves; what the screen then shows is the bar as
  // it would be drawn whole, line after line, at the top and following the newest line.
  QScrollBar* bar = View().verticalScrollBar();
  const auto whole = [&] { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  int shown = 0;
  for (int i = 0; i < 80; ++i) {
    Receive("05,1," + std::to_string(100 + i) + ",1,1000.00,2.00,400.00\r\n");
    if (i == 40) bar->setValue(bar->maximum());
    if (i == 60) bar->setValue(bar->maximum() / 2);
    Settle();
    if (!bar->isVisible()) continue;  // no range yet
    ++shown;
    ASSERT_TRUE(OnScreenAt(bar) == whole()) << "after line " << i << ", value " << bar->value() << " of " << bar->maximum();
  }
  EXPECT_GT(shown, 40);
}

TEST_F(MonitorOnScreenTest, ALineThatLeavesTheHandleInPlaceDoesNotRepaintTheBar) {
  QScrollBar* bar = View().verticalScrollBar();
  PaintCounter counter(bar);
  // A long protocol seen from its top, as a new protocol shows: the handle is as short as it
  // gets and stays where it is while the lines come.
  for (int i = 0; i < 2000; ++i) Receive("05,1,001,1,1000.00,2.00,400.00\r\n");
  Settle();
  ASSERT_EQ(bar->value(), 0);
  counter.paints = 0;
  const int maximum = bar->maximum();
  for (int i = 0; i < 50; ++i) {
    Receive("05,1,002,1,1000.00,2.00,400.00\r\n");
    Settle();
  }
  ASSERT_GT(bar->maximum(), maximum);
  EXPECT_EQ(counter.paints, 0);
}

TEST_F(MonitorOnScreenTest, AStatusPaneChangeLeavesTheMonitorAlone) {
  Receive("05,1,001,1,1000.00,2.00,400.00\r\n");
  Settle();
  const int paints = View().Paints();
  m_ui.SetStatusText(3, "S:002");
  EXPECT_EQ(m_frame->PaneLabel(3)->text(), QStringLiteral("S:002")) << "the pane shows it at once";
  Settle();
  EXPECT_EQ(View().Paints(), paints);
}

// ---- Select, copy, find, follow, keep and arrival times, as the user works them ----

class MonitorUseTest : public MonitorOnScreenTest {
 protected:
  // The point of the viewport at the gap before character `column` of row nRow.
  QPoint At(int nRow, int column) {
    const int x = View().CharacterLeft(nRow, column) + View().ArrivalColumnWidth() - View().horizontalScrollBar()->value();
    const int y = View().Layout().RowTop(nRow) + View().Layout().RowHeight() / 2 - View().verticalScrollBar()->value();
    return {x, y};
  }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* area = View().viewport();
    QTest::mousePress(area, Qt::LeftButton, modifiers, from);
    QTest::mouseMove(area, (from + to) / 2);
    QTest::mouseMove(area, to);
    QTest::mouseRelease(area, Qt::LeftButton, modifiers, to);
  }
  void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(to, key, modifiers); }
  QString Clipboard() { return QApplication::clipboard()->text(); }
  MonitorFindBar& Bar() { return *View().FindBar(); }
  QString FindState() { return Bar().findChild<QLabel*>(QStringLiteral("findState"))->text(); }
  QScrollBar& Vertical() { return *View().verticalScrollBar(); }
  // The newest line's row is wholly in sight.
  bool NewestInSight() {
    const int last = View().ShownLineCount() - 1;
    const int top = View().Layout().RowTop(last) - Vertical().value();
    return top >= 0 && top + View().Layout().RowHeight() <= View().viewport()->height();
  }
  // Settles once a view that follows has shown what it took (its frame waits on a timer).
  void SettleShown() {
    while (View().FramePending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Settle();
  }
  void ResultLines(int from, int to) {
    for (int i = from; i < to; ++i) Receive("05,1," + std::to_string(1000 + i) + ",1,1000.00,2.00,400.00\r\n");
    SettleShown();
  }
  void EndProtocol() {
    Receive("05,EOP\r\n");
    Settle();
    m_app->OnIdle();  // the next protocol's document
    Settle();
  }
};

// Rows 1 to 3 hold "05\t1\t00n\tn\t1000.00\t2.00\t400.00": the counter's commas are the tabs.
TEST_F(MonitorUseTest, TheMouseSelectsLinesOrARectangleAndEachWayOfCopyingGivesItsText) {
  for (int i = 1; i <= 3; ++i) Receive("05,1,00" + std::to_string(i) + "," + std::to_string(i) + ",1000.00,2.00,400.00\r\n");
  Settle();
  ASSERT_EQ(View().ShownText(1), "05\t1\t001\t1\t1000.00\t2.00\t400.00");
  const int w = View().Layout().DigitWidth();
  // In pixels of the text: field 3 starts at the stop of 7 digit widths, field 4 at 12.
  const auto x = [&](double digits) { return static_cast<int>(digits * w) + MonitorLayout::kLeftMargin; };
  const auto point = [&](int nRow, int textX) {
    return QPoint(textX - View().horizontalScrollBar()->value(), At(nRow, 0).y());
  };
  enum class Copy { kCtrlC, kCtrlInsert, kMenu };
  struct Case {
    const char* label;
    QPoint from;
    QPoint to;
    Qt::KeyboardModifiers modifiers;
    Copy copy;
    const char* text;
  };
  const Case cases[] = {
      {"lines, down", At(1, 5), At(2, 10), {}, Copy::kCtrlC, "001\t1\t1000.00\t2.00\t400.00\n05\t1\t002\t2"},
      {"lines, up", At(2, 10), At(1, 5), {}, Copy::kCtrlInsert, "001\t1\t1000.00\t2.00\t400.00\n05\t1\t002\t2"},
      {"within a line", At(3, 11), At(3, 19), {}, Copy::kMenu, "1000.00\t"},
      {"a rectangle over fields 3 and 4", point(1, x(7)), point(3, x(13)), Qt::AltModifier, Copy::kCtrlC,
       "001\t1\n002\t2\n003\t3"},
      // From inside the gap before field 3 to inside the gap after field 4: no tab at either end.
      {"a rectangle from gap to gap", point(3, x(5)), point(1, x(15)), Qt::AltModifier, Copy::kMenu,
       "001\t1\n002\t2\n003\t3"},
      {"a rectangle with Ctrl+Alt", point(2, x(12)), point(3, x(13)), Qt::AltModifier | Qt::ControlModifier,
       Copy::kCtrlInsert, "2\n3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Drag(c.from, c.to, c.modifiers);
    EXPECT_EQ(View().SelectedText(), QString::fromLatin1(c.text));
    switch (c.copy) {
      case Copy::kCtrlC: Key(&View(), Qt::Key_C, Qt::ControlModifier); break;
      case Copy::kCtrlInsert: Key(&View(), Qt::Key_Insert, Qt::ControlModifier); break;
      case Copy::kMenu: {
        QAction* copy = View().ContextMenu()->findChild<QAction*>(QStringLiteral("monitorCopy"));
        ASSERT_NE(copy, nullptr);
        copy->trigger();
        break;
      }
    }
    EXPECT_EQ(Clipboard(), QString::fromLatin1(c.text));
  }

  // Select all, then a click that selects nothing: Ctrl+C then does what it always did, nothing.
  Key(&View(), Qt::Key_A, Qt::ControlModifier);
  Key(&View(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), QString::fromLatin1("\n05\t1\t001\t1\t1000.00\t2.00\t400.00\n05\t1\t002\t2\t1000.00\t2.00\t400.00\n"
                                             "05\t1\t003\t3\t1000.00\t2.00\t400.00"));
  Drag(At(2, 4), At(2, 4));
  QApplication::clipboard()->setText(QStringLiteral("before"));
  Key(&View(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), QStringLiteral("before"));
  EXPECT_FALSE(m_frame->Action(ID_EDIT_COPY)->isEnabled());

  // A double click takes the field under the pointer.
  QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, At(2, 12));
  EXPECT_EQ(View().SelectedText(), QStringLiteral("1000.00"));
}

TEST_F(MonitorUseTest, FindGoesThroughEveryMatchBothWaysAndRoundTheEnds) {
  for (const char* line : {"05,1,Rack A,x\r\n", "05,1,rack b,rack\r\n", "05,1,RACK C,y\r\n"}) Receive(line);
  Settle();
  Key(&View(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Bar().isVisible());
  ASSERT_TRUE(Bar().Field()->hasFocus());
  QTest::keyClicks(Bar().Field(), QStringLiteral("rack"));
  using Pos = CQuorvixView::TextPos;
  EXPECT_EQ(View().FoundAt(), (Pos{1, 5})) << "the first match from the rows in sight, as it is typed";
  EXPECT_EQ(View().MatchesIn(2), (std::vector<int>{5, 12})) << "every match is highlighted";
  EXPECT_EQ(View().MatchesIn(3), (std::vector<int>{5}));

  QCheckBox* matchCase = Bar().findChild<QCheckBox*>(QStringLiteral("findMatchCase"));
  struct Step {
    const char* how;  // F3, Shift+F3, Enter (in the field), Next, Previous (the buttons)
    bool matchCase;
    Pos found;
    const char* state;
  };
  const Step steps[] = {
      {"F3", false, {2, 5}, ""},
      {"Enter", false, {2, 12}, ""},
      {"Next", false, {3, 5}, ""},
      {"F3", false, {1, 5}, "Went round the end"},
      {"Shift+F3", false, {3, 5}, "Went round the end"},
      {"Previous", false, {2, 12}, ""},
      // Matching the case, only the second line's two.
      {"F3", true, {2, 5}, "Went round the end"},
      {"F3", true, {2, 12}, ""},
      {"F3", true, {2, 5}, "Went round the end"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.how) + (step.matchCase ? " matching case" : ""));
    if (matchCase->isChecked() != step.matchCase) matchCase->setChecked(step.matchCase);
    const std::string how = step.how;
    if (how == "F3") Key(Bar().Field(), Qt::Key_F3);
    if (how == "Shift+F3") Key(Bar().Field(), Qt::Key_F3, Qt::ShiftModifier);
    if (how == "Enter") Key(Bar().Field(), Qt::Key_Return);
    if (how == "Next" || how == "Previous") {
      Bar().findChild<QToolButton*>(how == "Next" ? QStringLiteral("findNext") : QStringLiteral("findPrevious"))->click();
    }
    EXPECT_EQ(View().FoundAt(), step.found);
    EXPECT_EQ(FindState(), QString::fromLatin1(step.state));
    EXPECT_EQ(View().SelectedText().toLower(), QStringLiteral("rack")) << "the match found is selected";
  }
  EXPECT_EQ(View().MatchesIn(3), std::vector<int>{}) << "RACK is not rack, matching the case";

  Bar().Field()->setText(QStringLiteral("rack z"));
  EXPECT_FALSE(View().FindNext(true));
  EXPECT_EQ(FindState(), QStringLiteral("Not found"));

  Bar().Field()->setText(QStringLiteral("RACK"));
  Key(Bar().Field(), Qt::Key_Escape);
  EXPECT_FALSE(Bar().isVisible());
  EXPECT_EQ(View().MatchesIn(3), std::vector<int>{}) << "no highlights with the bar closed";
  Key(&View(), Qt::Key_F3);
  EXPECT_EQ(View().FoundAt(), (Pos{3, 5})) << "F3 finds the next with the bar closed";
}

// Off, the view stays at the top of each protocol as it always has; on, the newest line stays
// in view, across the next protocol too.
TEST_F(MonitorUseTest, FollowNewLinesOnAndOffAcrossTwoProtocols) {
  // At the window's first size the view is lower than a new document's least extent (480
  // pixels): the view can scroll before the lines fill it.
  m_frame->resize(760, 520);
  Settle();
  ASSERT_LT(View().viewport()->height(), 480);
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "follow" : "stay");
    if (m_frame->FollowItem()->isChecked() != follow) m_frame->FollowItem()->trigger();
    for (int protocol = 0; protocol < 2; ++protocol) {
      ResultLines(0, 80);
      ASSERT_GT(Vertical().maximum(), 0);
      EXPECT_EQ(Vertical().value() > 0, follow) << "protocol " << protocol;
      EXPECT_EQ(NewestInSight(), follow);
      EXPECT_TRUE(OnScreen() == Expected(Vertical().value())) << "the screen shows the rows at the scroll position";
      EndProtocol();
    }
  }
  // Scrolled up, the view stays; back at the end, it follows again.
  ResultLines(0, 80);
  Vertical().setValue(Vertical().maximum() / 2);
  const int up = Vertical().value();
  ResultLines(80, 90);
  EXPECT_EQ(Vertical().value(), up);
  Vertical().setValue(Vertical().maximum());
  ResultLines(90, 91);
  EXPECT_TRUE(NewestInSight());
  // A line wider than the view brings the horizontal bar, which takes height: still at the end.
  ASSERT_FALSE(View().horizontalScrollBar()->isVisible());
  Receive("05,1,999," + std::string(200, '7') + "\r\n");
  ResultLines(91, 93);
  ASSERT_TRUE(View().horizontalScrollBar()->isVisible());
  EXPECT_TRUE(NewestInSight());
  // A taller window shows more of the lines before the newest, the newest at the bottom.
  m_frame->resize(760, 900);
  Settle();
  EXPECT_TRUE(NewestInSight());
  const int bottom = View().Layout().RowTop(View().ShownLineCount()) - Vertical().value();
  EXPECT_GT(bottom, View().viewport()->height() - View().Layout().RowHeight());
}

// Following, the lines that come between two frames are shown together, once, and leave the
// view where the same lines shown one by one leave it.
TEST_F(MonitorUseTest, FollowingShowsABurstInOneFrameWhereLinesOneByOneLeaveTheView) {
  m_frame->FollowItem()->trigger();
  ASSERT_TRUE(View().FollowsNewLines());
  // A first protocol, so that the window has laid out its panes and bars for the lines.
  ResultLines(0, 40);
  EndProtocol();
  const int rowsInView = View().viewport()->height() / View().Layout().RowHeight();
  // Bursts within the room below the newest line, across one jump, and across several.
  for (const int burst : {1, 3, rowsInView / 2 + 1, 3 * rowsInView}) {
    SCOPED_TRACE("a burst of " + std::to_string(burst));
    int oneByOne = -1;
    for (const bool together : {false, true}) {
      SCOPED_TRACE(together ? "together" : "one by one");
      ResultLines(0, 40);
      const int paints = View().Paints();
      for (int i = 0; i < burst; ++i) {
        Receive("05,1," + std::to_string(2000 + i) + ",1,1000.00,2.00,400.00\r\n");
        if (!together) View().ShowPendingFrame();
      }
      if (together) {
        ASSERT_TRUE(View().FramePending());
        View().ShowPendingFrame();
        Settle();
        EXPECT_EQ(View().Paints(), paints + 1) << "one paint for the burst";
      }
      SettleShown();
      EXPECT_FALSE(View().FramePending()) << "an idle view waits for no frame";
      EXPECT_TRUE(NewestInSight());
      EXPECT_TRUE(OnScreen() == Expected(Vertical().value())) << "the screen shows the rows at the scroll position";
      if (together) EXPECT_EQ(Vertical().value(), oneByOne);
      else oneByOne = Vertical().value();
      EndProtocol();
    }
  }
}

TEST_F(MonitorUseTest, AWaitingFrameIsShownWhenFollowingStopsAndLeftForTheNextDocument) {
  m_frame->FollowItem()->trigger();
  ResultLines(0, 80);
  for (int i = 80; i < 85; ++i) Receive("05,1," + std::to_string(1000 + i) + ",1,1000.00,2.00,400.00\r\n");
  ASSERT_TRUE(View().FramePending());
  m_frame->FollowItem()->trigger();  // off
  EXPECT_FALSE(View().FramePending());
  EXPECT_TRUE(NewestInSight()) << "the lines taken while following are shown as followed";
  Settle();
  EXPECT_TRUE(OnScreen() == Expected(Vertical().value()));
  EndProtocol();

  // The protocol ends while a frame waits: kept, with its mark in sight under the newest line.
  m_frame->FollowItem()->trigger();
  m_frame->KeepItem()->trigger();
  ResultLines(0, 80);
  for (int i = 80; i < 85; ++i) Receive("05,1," + std::to_string(1000 + i) + ",1,1000.00,2.00,400.00\r\n");
  ASSERT_TRUE(View().FramePending());
  Receive("05,EOP\r\n");
  m_app->OnIdle();  // the next protocol's document
  EXPECT_FALSE(View().FramePending());
  ASSERT_TRUE(View().ShowsEndedProtocol());
  Settle();
  const int markBottom = View().Layout().RowTop(View().ShownLineCount() + 1) - Vertical().value();
  EXPECT_LE(markBottom, View().viewport()->height());
  EXPECT_GT(markBottom, View().viewport()->height() / 3) << "the kept lines above it";
  // The next protocol's first lines follow from its top.
  ResultLines(0, 3);
  EXPECT_FALSE(View().ShowsEndedProtocol());
  EXPECT_EQ(Vertical().value(), 0);
}

TEST_F(MonitorUseTest, TheEndedProtocolStaysMarkedAsFiledUntilTheNextOnesFirstLine) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keep" : "empty");
    if (m_frame->KeepItem()->isChecked() != keep) m_frame->KeepItem()->trigger();
    ResultLines(0, 3);
    const std::string filed = m_app->GetDocument().EventName();
    EndProtocol();
    ASSERT_EQ(m_app->GetDocument().GetLineCount(), 1) << "the next document waits";
    if (keep) {
      EXPECT_TRUE(View().ShowsEndedProtocol());
      ASSERT_EQ(View().ShownLineCount(), 5);
      EXPECT_EQ(View().ShownText(1), "05\t1\t1000\t1\t1000.00\t2.00\t400.00");
      EXPECT_EQ(View().ShownText(4), "05\tEOP");
      EXPECT_EQ(View().EndedMark(), QStringLiteral("Protocol 05 ended, filed in ") + QString::fromStdString(filed));
      // The mark is drawn in its band under the last line.
      const QImage screen = OnScreen();
      const int markRow = View().Layout().RowTop(5) + 1 - Vertical().value();
      EXPECT_EQ(screen.pixelColor(screen.width() - 2, markRow), QColor(0xe2, 0xef, 0xda));
    } else {
      EXPECT_FALSE(View().ShowsEndedProtocol());
      EXPECT_EQ(View().ShownLineCount(), 1) << "emptied as it always was";
      EXPECT_TRUE(OnScreen() == Expected());
    }
    Receive("05,1,2000,1,1000.00,2.00,400.00\r\n");
    Settle();
    EXPECT_FALSE(View().ShowsEndedProtocol());
    ASSERT_EQ(View().ShownLineCount(), 2);
    EXPECT_EQ(View().ShownText(1), "05\t1\t2000\t1\t1000.00\t2.00\t400.00");
    EXPECT_TRUE(OnScreen() == Expected()) << "the next protocol alone";
    EndProtocol();
  }
  // Turned off while one is kept, the view shows the next document at once.
  ResultLines(0, 2);
  EndProtocol();
  ASSERT_TRUE(View().ShowsEndedProtocol());
  m_frame->KeepItem()->trigger();
  EXPECT_FALSE(View().ShowsEndedProtocol());
  EXPECT_EQ(View().ShownLineCount(), 1);
}

TEST_F(MonitorUseTest, ArrivalTimesShowForEachLineWithTheDateWhereItChanges) {
  const LocalTime times[] = {{1996, 5, 21, 23, 59, 58}, {1996, 5, 21, 23, 59, 59}, {1996, 5, 22, 0, 0, 1}, {1996, 5, 22, 0, 0, 2}};
  for (const LocalTime& time : times) {
    m_parts.clock.Set(time);
    Receive("05,1,001,1,1000.00,2.00,400.00\r\n");
  }
  Settle();
  EXPECT_EQ(View().ArrivalColumnWidth(), 0);
  const QImage before = OnScreen();
  m_frame->ArrivalItem()->trigger();  // the lines came before the column was shown
  Settle();
  const char* const shown[] = {"1996-05-21", "23:59:58", "23:59:59", "1996-05-22", "00:00:02"};
  ASSERT_EQ(View().ShownLineCount(), 5);
  for (int row = 0; row < 5; ++row) EXPECT_EQ(View().ArrivalText(row), QString::fromLatin1(shown[row])) << "row " << row;
  EXPECT_EQ(View().ArrivalToolTip(3), QStringLiteral("Arrived 1996-05-22 00:00:01"));
  EXPECT_EQ(View().ArrivalToolTip(0), QString()) << "the header line did not arrive";

  // Each row's time is drawn in the column, and the text moved right by the column, unchanged.
  const int column = View().ArrivalColumnWidth();
  ASSERT_GT(column, 0);
  const QImage screen = OnScreen();
  for (int row = 0; row < 5; ++row) {
    const int top = View().Layout().RowTop(row);
    bool inked = false;
    for (int y = top; y < top + View().Layout().RowHeight() && !inked; ++y) {
      for (int x = 0; x < column && !inked; ++x) inked = screen.pixelColor(x, y) != QColor(Qt::white);
    }
    EXPECT_TRUE(inked) << "row " << row;
  }
  const int width = screen.width() - column;
  EXPECT_TRUE(screen.copy(column, 0, width, screen.height()) == before.copy(0, 0, width, screen.height()));

  m_frame->ArrivalItem()->trigger();
  Settle();
  EXPECT_TRUE(OnScreen() == before);
}

}  // namespace


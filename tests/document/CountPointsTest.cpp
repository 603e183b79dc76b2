#include "document/CountPoints.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentTestFixture.h"

namespace {

// The plot's points fed from the document's observers, as the desktop program's plot panel
// is fed.
struct PlotObserver final : IDocumentObserver {
  void OnUpdate() override {}
  void OnInitialUpdate() override { points.Clear(); }
  void OnLineReceived(const std::string& line) override { (void)points.AddLine(line); }
  CountPoints points;
};

struct Sample {
  double x, a, b;
  bool hasB;
  bool operator==(const Sample&) const = default;
  friend void PrintTo(const Sample& s, std::ostream* os) {
    *os << s.x << ':' << s.a << (s.hasB ? "/" + std::to_string(s.b) : std::string());
  }
};

std::vector<Sample> Samples(const CountPoints& points) {
  std::vector<Sample> out;
  for (std::size_t i = 0; i < points.Size(); ++i) {
    const CountPoints::Point& p = points.At(i);
    out.push_back({p.x, p.a, p.b, p.bHasB});
  }
  return out;
}

class CountPointsTest : public DocumentTest {
 protected:
  PlotObserver m_plot;
};

TEST_F(CountPointsTest, AProtocolGivesAPointPerResultLineAndANewDocumentEmptiesThePlot) {
  Start();
  Doc().AddObserver(&m_plot);
  FeedAll({"05,1,001,1,1137.50,2.1,452.25\r\n",
           "05,,1,002,2,1275.00,2.2\r\n",   // adjacent commas; no seventh field
           "05,1,003,3\r\n",                // too few fields: no point
           "05,1,abc,4,PASS,2.4,7\r\n",     // not numeric: 0, as in the MultiCalc file
           "05,EOP\r\n"});
  EXPECT_EQ(Samples(m_plot.points), (std::vector<Sample>{{1, 1137.5, 452.25, true},
                                                          {2, 1275, 0, false},
                                                          {0, 0, 7, true}}));
  EXPECT_EQ(m_plot.points.LineOf(0), "05,1,001,1,1137.50,2.1,452.25");
  EXPECT_TRUE(m_plot.points.AnyB());
  const CountPoints::Range& r = m_plot.points.Ranges();
  EXPECT_EQ(r.minX, 0);
  EXPECT_EQ(r.maxX, 2);
  EXPECT_EQ(r.minY, 0);
  EXPECT_EQ(r.maxY, 1275);
  EXPECT_EQ(r.minPositiveY, 7);
  EXPECT_EQ(m_plot.points.CsvText(),
            "sample,valueA,valueB\n1,1137.5,452.25\n2,1275,\n0,0,7\n");

  const auto generation = m_plot.points.Generation();
  App().OnIdle();  // the new document after the EOP
  EXPECT_EQ(m_plot.points.Size(), 0u);
  EXPECT_TRUE(m_plot.points.Ranges().Empty());
  EXPECT_NE(m_plot.points.Generation(), generation);
  FeedAll({"03,1,010,1,5.0,0.1\r\n"});
  EXPECT_EQ(Samples(m_plot.points), (std::vector<Sample>{{10, 5, 0, false}}));
}

// A protocol longer than the bound keeps its newest points; the ranges follow what is kept.
TEST(CountPoints, PastTheBoundTheOldestHalfGoes) {
  CountPoints points;
  for (std::size_t i = 0; i < CountPoints::kMaxPoints + 1; ++i) {
    const std::string line = "05,1," + std::to_string(i % 30000) + ",1," +
                             std::to_string(i < 10 ? 1e9 : 100.0 + static_cast<double>(i % 7)) +
                             ",0\r\n";
    ASSERT_TRUE(points.AddLine(line));
  }
  EXPECT_EQ(points.Size(), CountPoints::kMaxPoints / 2 + 1);
  EXPECT_EQ(points.Dropped(), CountPoints::kMaxPoints / 2);
  EXPECT_LT(points.Ranges().maxY, 1e9) << "the dropped peak no longer sets the axis";
  EXPECT_EQ(points.LineOf(points.Size() - 1),
            "05,1," + std::to_string(CountPoints::kMaxPoints % 30000) + ",1," +
                std::to_string(100.0 + static_cast<double>(CountPoints::kMaxPoints % 7)) + ",0");
}

// A long protocol holds a point in 16 bytes and the lines of its newest points only: the tip
// of an older point shows its values without the line.
TEST(CountPoints, ALongProtocolKeepsTheLinesOfItsNewestPointsOnly) {
  EXPECT_LE(sizeof(CountPoints::Point), 16u);
  CountPoints points;
  const std::size_t lines = 20 * CountPoints::kMaxLineTexts + 3;
  auto line = [](std::size_t i) { return "05,1," + std::to_string(i % 1000) + ",1,100.00,1.00,100.00"; };
  std::size_t held = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    ASSERT_TRUE(points.AddLine(line(i) + "\r\n"));
    held = std::max(held, points.LineTextBytes());
  }
  ASSERT_EQ(points.Size(), lines);
  EXPECT_LE(held, 4 * CountPoints::kMaxLineTexts * line(0).size());
  EXPECT_EQ(points.LineOf(0), "");
  EXPECT_EQ(points.LineOf(lines - CountPoints::kMaxLineTexts - 1 - CountPoints::kMaxLineTexts), "");
  for (std::size_t i = lines - CountPoints::kMaxLineTexts; i < lines; ++i) {
    ASSERT_EQ(points.LineOf(i), line(i)) << "point " << i;
  }
  EXPECT_EQ(points.At(0).x, 0);
  EXPECT_EQ(points.At(lines - 1).x, static_cast<float>((lines - 1) % 1000));
}

}  // namespace

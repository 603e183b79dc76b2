#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The points of the count plot for the running protocol: one per line that a MultiCalc file
// would give a record (MultiCalcLine: not "EOP", fields 1 to 6 there), value A (field 5)
// against the sample number (field 3), and value B (field 7) where the line has one. Kept
// apart from the document's display lines, so that a long protocol plots in full: only past
// kMaxPoints does the oldest half go. A point holds its values as the MultiCalc record does
// (a short sample number, single-precision values: 16 bytes); the newest points, at least
// kMaxLineTexts of them, also keep their line (without the line end) for the pointer's tip.
class CountPoints {
 public:
  static constexpr std::size_t kMaxPoints = 200000;
  static constexpr std::size_t kMaxLineText = 160;  // characters of a line kept for its tip
  static constexpr std::size_t kMaxLineTexts = 2048;  // newest points whose line is kept

  struct Point {
    float x = 0;  // sample number (field 3)
    float a = 0;  // value A
    float b = 0;  // value B, when bHasB
    bool bHasB = false;
  };

  // The value ranges of the points, for the axes; min > max while there is none. The positive
  // minimums serve a logarithmic axis, which cannot show 0 or less.
  struct Range {
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    double minPositiveY = std::numeric_limits<double>::infinity();
    void Add(const Point& p);
    [[nodiscard]] bool Empty() const { return minX > maxX; }
  };

  // Reads a line as received; true when it gave a point.
  bool AddLine(std::string_view line);
  // A new document: no points.
  void Clear();

  [[nodiscard]] std::size_t Size() const { return m_points.size(); }
  [[nodiscard]] const Point& At(std::size_t i) const { return m_points[i]; }
  // Point i's line; empty when it is older than the lines kept.
  [[nodiscard]] std::string_view LineOf(std::size_t i) const;
  // Bytes held for the lines of the tips.
  [[nodiscard]] std::size_t LineTextBytes() const { return m_text.capacity(); }
  [[nodiscard]] const Range& Ranges() const { return m_range; }
  [[nodiscard]] bool AnyB() const { return m_nWithB > 0; }
  // Points that went at the front to keep within kMaxPoints.
  [[nodiscard]] std::size_t Dropped() const { return m_nDropped; }
  // Changes whenever points went other than by appending (a clear, a drop at the front), so a
  // plot that draws only what was appended knows to draw everything again.
  [[nodiscard]] std::uint64_t Generation() const { return m_nGeneration; }

  // The points as CSV: "sample,valueA,valueB", value B empty where a line had none, numbers as
  // the record listings write them.
  [[nodiscard]] std::string CsvText() const;

 private:
  void DropOldestHalf();
  // Forgets the lines of the points before `point`.
  void DropTextsBefore(std::size_t point);

  std::vector<Point> m_points;
  std::size_t m_nFirstText = 0;             // the first point whose line is kept
  std::vector<std::uint32_t> m_lineStart;  // into m_text, one per point from m_nFirstText
  std::string m_text;
  Range m_range;
  std::size_t m_nWithB = 0;
  std::size_t m_nDropped = 0;
  std::uint64_t m_nGeneration = 0;
};

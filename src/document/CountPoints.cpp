/*
 * Turns received lines into plot points and keeps the points, the texts of the newest lines and
 * the running totals in step as old entries go. AddLine appends, first trimming from the front
 * whatever has reached its limit. The texts lie end to end in one string and are found by start
 * offsets. A drop of points shifts the index of every point left, which the generation number
 * signals to a plot.
 */
#include "document/CountPoints.h"

#include <algorithm>

#include "output/MultiCalcLine.h"
#include "output/MultiCalcRecords.h"

void CountPoints::Range::Add(const Point& p) {
  minX = std::min(minX, double{p.x});
  maxX = std::max(maxX, double{p.x});
  const double ys[] = {p.a, p.b};
  for (std::size_t i = 0; i < (p.bHasB ? 2u : 1u); ++i) {
    minY = std::min(minY, ys[i]);
    maxY = std::max(maxY, ys[i]);
    if (ys[i] > 0) minPositiveY = std::min(minPositiveY, ys[i]);
  }
}

bool CountPoints::AddLine(std::string_view line) {
  const MultiCalcLine fields = MultiCalcLine::Read(line);
  if (!fields.HasFields(MultiCalcLine::kFieldsSingle)) return false;
  // Room is made before the append: 200000 held points become 100000, and the new one is the
  // 100001st.
  if (m_points.size() >= kMaxPoints) DropOldestHalf();
  Point p;
  p.x = fields.nField3;
  p.a = fields.fValueA;
  p.bHasB = fields.nFields >= MultiCalcLine::kFieldsDual;
  p.b = p.bHasB ? fields.fValueB : 0.0f;
  m_points.push_back(p);
  m_range.Add(p);
  if (p.bHasB) ++m_nWithB;

  const std::size_t end = line.find_last_not_of("\r\n");
  const std::string_view text = line.substr(0, end == std::string_view::npos ? 0 : end + 1);
  // Trimming in batches spares most appends from moving text. The new point is already counted but
  // its text is not, so 4096 texts shrink to 2047 and this line makes 2048.
  if (m_lineStart.size() >= 2 * kMaxLineTexts) DropTextsBefore(m_points.size() - kMaxLineTexts);
  m_lineStart.push_back(static_cast<std::uint32_t>(m_text.size()));
  m_text.append(text.substr(0, kMaxLineText));
  return true;
}

void CountPoints::Clear() {
  m_points.clear();
  m_nFirstText = 0;
  m_lineStart.clear();
  m_text.clear();
  m_range = Range{};
  m_nWithB = 0;
  m_nDropped = 0;
  ++m_nGeneration;
}

std::string_view CountPoints::LineOf(std::size_t i) const {
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (i < m_nFirstText || i - m_nFirstText >= m_lineStart.size()) return {};
  const std::size_t j = i - m_nFirstText;
  const std::size_t start = m_lineStart[j];
  const std::size_t end = j + 1 < m_lineStart.size() ? m_lineStart[j + 1] : m_text.size();
  return std::string_view(m_text).substr(start, end - start);
}

void CountPoints::DropTextsBefore(std::size_t point) {
  if (point <= m_nFirstText) return;
  const std::size_t drop = std::min(point - m_nFirstText, m_lineStart.size());
  // Read before the erase, then taken off each remaining offset: starts 0, 10, 25 with one line
  // dropped become 0, 15.
  const std::uint32_t textStart =
      drop < m_lineStart.size() ? m_lineStart[drop] : static_cast<std::uint32_t>(m_text.size());
  m_lineStart.erase(m_lineStart.begin(), m_lineStart.begin() + static_cast<std::ptrdiff_t>(drop));
  for (std::uint32_t& start : m_lineStart) start -= textStart;
  m_text.erase(0, textStart);
  m_nFirstText += drop;
}

void CountPoints::DropOldestHalf() {
  const std::size_t drop = m_points.size() / 2;
  // Runs while m_nFirstText still counts in the old numbering, and leaves it at `drop` or more, so
  // the subtraction below cannot wrap.
  DropTextsBefore(drop);
  m_points.erase(m_points.begin(), m_points.begin() + static_cast<std::ptrdiff_t>(drop));
  m_nFirstText -= drop;
  // A dropped extreme cannot be subtracted from a range, so the totals are rebuilt from the points
  // left.
  m_range = Range{};
  m_nWithB = 0;
  for (const Point& p : m_points) {
    m_range.Add(p);
    if (p.bHasB) ++m_nWithB;
  }
  m_nDropped += drop;
  ++m_nGeneration;
}

std::string CountPoints::CsvText() const {
  std::string out = "sample,valueA,valueB\n";
  for (const Point& p : m_points) {
    out += std::to_string(static_cast<int>(p.x));
    out += ',';
    out += MultiCalcValueText(p.a);
    out += ',';
    if (p.bHasB) out += MultiCalcValueText(p.b);
    out += '\n';
  }
  return out;
}

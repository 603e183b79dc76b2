#pragma once

#include <QLabel>
#include <QString>
#include <QTextLayout>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

// A document pane of the status bar: a label of one line of plain text whose text changes as
// often as lines arrive (the field pane with every line).
//
// It is a QLabel in all it shows and tells (text, frame, size, the accessible name and its
// change events), and it draws the same pixels; only the drawing is cheaper. A new text asks
// for a paint of the pane's inside only, and a paint that stays inside the frame leaves the
// frame as it is. Each text is laid out once, with the font's shaping, and kept: the panes
// show the same few names and numbers protocol after protocol (the field numbers of a rack
// come round again with the next one). A text is placed as the label places it (vertically
// centred on the inside, half an "x" in from the frame) and coloured as the Fusion style
// colours label text, so it draws no differently from the label. Anything else the label
// might have to show (another style or a style sheet, other alignment, right-to-left or
// control characters, word wrap, selectable text) it draws the label's own way.
class StatusPane final : public QLabel {
  Q_OBJECT
 public:
  // The most texts kept laid out; past it the pane starts afresh.
  static constexpr std::size_t kKeptTexts = 1024;

  explicit StatusPane(QWidget* parent = nullptr);
  ~StatusPane() override;
  StatusPane(const StatusPane&) = delete;
  StatusPane& operator=(const StatusPane&) = delete;

  // Whether the pane's settings and style let it draw its texts itself.
  [[nodiscard]] bool DrawsItself();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // A text laid out as QPainter::drawText(rect, flags, text) lays out a single line; null
  // when the label's own way must draw it.
  using Laid = std::unique_ptr<QTextLayout>;
  const Laid& LaidOut(const QString& text);

  std::unordered_map<QString, Laid> m_laidOut;
  std::optional<bool> m_bFusion;  // the style draws label text as Fusion does
  int m_nHalfX = -1;              // half the width of "x" in the pane's font
};

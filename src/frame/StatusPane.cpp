#include "frame/StatusPane.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLine>
#include <QTextOption>

StatusPane::StatusPane(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

StatusPane::~StatusPane() = default;

bool StatusPane::DrawsItself() {
  if (!m_bFusion.has_value()) {
    // A style sheet on the pane, an ancestor or the application puts its own style in front of
    // the pane's (which may still call itself Fusion); Qt marks every widget that style polishes.
    const QStyle* current = style();
    m_bFusion = current != nullptr && !testAttribute(Qt::WA_StyleSheet) &&
                current->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) == 0;
  }
  // Selectable text is drawn by the label's text control.
  const Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
  return *m_bFusion && textFormat() == Qt::PlainText && !wordWrap() && buddy() == nullptr &&
         (textInteractionFlags() & selectable) == 0 && alignment() == (Qt::AlignLeft | Qt::AlignVCenter);
}

const StatusPane::Laid& StatusPane::LaidOut(const QString& text) {
  const auto kept = m_laidOut.find(text);
  if (kept != m_laidOut.end()) return kept->second;
  if (m_laidOut.size() >= kKeptTexts) m_laidOut.clear();
  Laid& laid = m_laidOut[text];
  if (text.isRightToLeft()) return laid;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph) {
      return laid;
    }
  }
  laid = std::make_unique<QTextLayout>(text, font(), this);
  laid->setCacheEnabled(true);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  laid->setTextOption(option);
  laid->beginLayout();
  QTextLine line = laid->createLine();
  if (line.isValid()) {
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
  }
  laid->endLayout();
  if (laid->lineCount() != 1) laid.reset();
  return laid;
}

void StatusPane::paintEvent(QPaintEvent* event) {
  const QString shown = text();
  const bool itself = DrawsItself();
  const QTextLayout* laid = itself && !shown.isEmpty() ? LaidOut(shown).get() : nullptr;
  if (!itself || (laid == nullptr && !shown.isEmpty())) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect inside = contentsRect();
  if (!inside.contains(event->rect())) drawFrame(&painter);
  if (laid == nullptr) return;
  // The label's document rect: the inside less the margin, and half an "x" in from a frame
  // when no indent is set.
  QRect area = inside.adjusted(margin(), margin(), -margin(), -margin());
  int indentBy = indent();
  if (indentBy < 0 && frameWidth() != 0) {
    if (m_nHalfX < 0) m_nHalfX = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    indentBy = m_nHalfX - margin();
  }
  if (indentBy > 0) area.setLeft(area.left() + indentBy);

  const QTextLine line = laid->lineAt(0);
  const qreal height = line.ascent() + line.descent();
  const QRectF rect(area);
  const QPointF at(rect.x(), rect.y() + (rect.height() - height) / 2);
  QStyleOption option;
  option.initFrom(this);
  painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
  // Cut off where it leaves the rect, as a label cuts off a text too long for it.
  if (!rect.contains(QRectF(at, QSizeF(line.naturalTextWidth(), height)))) painter.setClipRect(area, Qt::IntersectClip);
  line.draw(&painter, at);
}

void StatusPane::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
      m_laidOut.clear();
      m_nHalfX = -1;
      break;
    case QEvent::StyleChange: m_bFusion.reset(); break;
    default: break;
  }
  QLabel::changeEvent(event);
}

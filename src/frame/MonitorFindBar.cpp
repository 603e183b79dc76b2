/*
 * Lays out the find bar and turns its buttons, keys and edits into signals, without searching
 * anything itself. Next, Previous and Return in the field emit FindRequested, a changed text or
 * check box emits CriteriaChanged, and both ways of closing hide the bar and emit Closed. The
 * receiver reads Text and MatchCase and reports the outcome through ShowState, which colours the
 * field and fills the label.
 */
#include "frame/MonitorFindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

MonitorFindBar::MonitorFindBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("monitorFindBar"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  auto* label = new QLabel(tr("Find:"), this);
  m_pField = new QLineEdit(this);
  m_pField->setObjectName(QStringLiteral("findText"));
  m_pField->setClearButtonEnabled(true);
  // In a narrow monitor the text typed stays readable; the state beside it gives way first.
  m_pField->setMinimumWidth(7 * m_pField->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  label->setBuddy(m_pField);
  const auto button = [this](const QString& text, const char* name, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
  };
  m_pNext = button(tr("&Next"), "findNext", tr("Find the next match (F3)"));
  m_pPrevious = button(tr("&Previous"), "findPrevious", tr("Find the match before (Shift+F3)"));
  m_pMatchCase = new QCheckBox(tr("&Match case"), this);
  m_pMatchCase->setObjectName(QStringLiteral("findMatchCase"));
  m_pState = new QLabel(this);
  m_pState->setObjectName(QStringLiteral("findState"));
  // Ignored drops the label's size hint, so a long message cannot widen the bar; the label gets
  // only what its stretch of 1 yields beside the field's 2.
  m_pState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_pClose = button(QStringLiteral("\u2715"), "findClose", tr("Close the find bar (Esc)"));
  layout->addWidget(label);
  layout->addWidget(m_pField, 2);
  layout->addWidget(m_pNext);
  layout->addWidget(m_pPrevious);
  layout->addWidget(m_pMatchCase);
  layout->addWidget(m_pState, 1);
  layout->addWidget(m_pClose);
  connect(m_pField, &QLineEdit::returnPressed, this, [this] { emit FindRequested(true); });
  connect(m_pField, &QLineEdit::textChanged, this, &MonitorFindBar::CriteriaChanged);
  connect(m_pMatchCase, &QCheckBox::toggled, this, &MonitorFindBar::CriteriaChanged);
  connect(m_pNext, &QToolButton::clicked, this, [this] { emit FindRequested(true); });
  connect(m_pPrevious, &QToolButton::clicked, this, [this] { emit FindRequested(false); });
  // Hidden before the signal goes out, so a directly connected receiver finds the bar already
  // gone; Escape keeps the same order.
  connect(m_pClose, &QToolButton::clicked, this, [this] {
    hide();
    emit Closed();
  });
}

QString MonitorFindBar::Text() const { return m_pField->text(); }

bool MonitorFindBar::MatchCase() const { return m_pMatchCase->isChecked(); }

void MonitorFindBar::Open() {
  show();
  m_pField->setFocus(Qt::ShortcutFocusReason);
  // Typing then replaces the old text. Selecting does not change the text, so opening the bar
  // emits no CriteriaChanged.
  m_pField->selectAll();
}

void MonitorFindBar::ShowState(State state) {
  QPalette colours = m_pField->palette();
  // The normal colour comes from the bar's own palette, because the field's palette may still hold
  // the pink of an earlier miss.
  colours.setColor(QPalette::Base, state == State::kNotFound ? QColor(0xff, 0xc7, 0xce) : palette().color(QPalette::Base));
  m_pField->setPalette(colours);
  switch (state) {
    case State::kNone:
    // An ordinary hit needs no words; the empty label also empties the tool tip set below.
    case State::kFound: m_pState->clear(); break;
    case State::kWrapped: m_pState->setText(tr("Went round the end")); break;
    case State::kNotFound: m_pState->setText(tr("Not found")); break;
  }
  // Whole in its tool tip where the bar has no room for it.
  m_pField->setToolTip(m_pState->text());
}

// Keys the focused child does not accept arrive here. Escape ends here, while the base class
// ignores the others and so passes them on to the parent widget.
void MonitorFindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    emit Closed();
    return;
  }
  QWidget::keyPressEvent(event);
}

#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The monitor's find bar: the text to find, Next and Previous, Match case, a line that says
// whether the search went round the end or found nothing, and a button that closes it.
// It only asks; the view finds, highlights and says what came of it (ShowState).
class MonitorFindBar final : public QWidget {
  Q_OBJECT
 public:
  explicit MonitorFindBar(QWidget* parent = nullptr);

  [[nodiscard]] QString Text() const;
  [[nodiscard]] bool MatchCase() const;
  // Shows the bar with the text field focused and its text selected.
  void Open();
  enum class State { kNone, kFound, kWrapped, kNotFound };
  void ShowState(State state);
  [[nodiscard]] QLineEdit* Field() const { return m_pField; }

 signals:
  // Find the next match (forward) or the one before.
  void FindRequested(bool forward);
  // The text or Match case changed: the highlights change, the next match is looked for from
  // the one found last.
  void CriteriaChanged();
  void Closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLineEdit* m_pField = nullptr;
  QToolButton* m_pNext = nullptr;
  QToolButton* m_pPrevious = nullptr;
  QCheckBox* m_pMatchCase = nullptr;
  QLabel* m_pState = nullptr;
  QToolButton* m_pClose = nullptr;
};

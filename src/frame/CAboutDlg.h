#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the program icon, "Quorvix Version 1.0", "ß-Counter Monitor" and OK, laid out
// in dialog units of its 8-point font and centred over its parent as it opens.
class CAboutDlg final : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  [[nodiscard]] QPushButton* OkButton() const { return m_pOk; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Dialog units to pixels, from the average character width and the height of the font.
  [[nodiscard]] QRect Units(int x, int y, int cx, int cy) const;

  int m_nBaseX = 6;
  int m_nBaseY = 13;
  QPushButton* m_pOk = nullptr;
};

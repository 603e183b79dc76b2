/*
 * Builds a fixed-size box whose layout is given in dialog units. The constructor sets the font and
 * measures it first, because Units() turns every position into pixels with m_nBaseX and m_nBaseY.
 */
#include "frame/CAboutDlg.h"

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "dialogs/AppLook.h"
#include "dialogs/CenterDialog.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent, DialogWindowFlags()) {
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(QStringLiteral("About Quorvix"));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  const QFontMetrics metrics(font);
  const int letters = static_cast<int>(sizeof kAlphabet) - 1;
  // Dividing by 26 gives twice the average width of the 52 letters; adding 1 before halving rounds
  // to nearest. 338 pixels give 13, then 7.
  m_nBaseX = (metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / (letters / 2) + 1) / 2;
  m_nBaseY = metrics.height();

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("aboutIcon"));
  icon->setPixmap(QIcon(QStringLiteral(":/icons/quorvix.svg")).pixmap(QSize(32, 32)));
  // Only the position scales with the font; the icon stays 32 pixels square.
  const QRect iconAt = Units(11, 17, 0, 0);
  icon->setGeometry(iconAt.x(), iconAt.y(), 32, 32);

  auto* version = new QLabel(QStringLiteral("Quorvix Version 1.0"), this);
  version->setObjectName(QStringLiteral("aboutVersion"));
  version->setGeometry(Units(40, 10, 85, 8));
  // The character ß, 0xDF in Latin-1.
  auto* monitor = new QLabel(QString::fromLatin1("\xDF-Counter Monitor"), this);
  monitor->setObjectName(QStringLiteral("aboutProduct"));
  monitor->setGeometry(Units(40, 20, 85, 8));

  m_pOk = new QPushButton(QStringLiteral("OK"), this);
  m_pOk->setObjectName(QStringLiteral("aboutOk"));
  m_pOk->setGeometry(Units(130, 10, 32, 14));
  m_pOk->setDefault(true);
  m_pOk->setFocus();
  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

  setFixedSize(Units(0, 0, 177, 89).size());
}

QRect CAboutDlg::Units(int x, int y, int cx, int cy) const {
  // Multiplying first keeps the fraction: with a height of 13, y = 10 gives 130 / 8 = 16, where 13
  // / 8 first would give 10.
  return {x * m_nBaseX / 4, y * m_nBaseY / 8, cx * m_nBaseX / 4, cy * m_nBaseY / 8};
}

// Centring waits until the box is shown, when the parent's current place counts.
void CAboutDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterDialog(parentWidget(), this);
  m_pOk->setFocus();
}

/*
 * Builds one format list per counter protocol and moves the choices between m_nOutFormat and the
 * lists. The constructor leaves every value at -1; the caller fills m_nOutFormat before exec, and
 * the base class calls UpdateData(false) at the first show and UpdateData(true) at OK. The index
 * into m_nOutFormat, m_combo and kComboIds is the protocol number minus one throughout.
 */
#include "dialogs/COutputFormatsDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/DialogExchange.h"

COutputFormatsDlg::COutputFormatsDlg(QWidget* parent) : CQuorvixDialog(parent) {
  setObjectName(QStringLiteral("106"));
  setWindowTitle(QStringLiteral("Output formats"));
  m_nOutFormat.fill(-1);

  auto* intro = new QVBoxLayout;
  intro->setSpacing(0);
  intro->addWidget(new QLabel(QStringLiteral("Select the appropriate output format for the"), this));
  intro->addWidget(new QLabel(QStringLiteral("individual counter programs"), this));

  // Protocols 1..8 in the left column, 9..15 in the right one.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  for (int i = 0; i < kProtocols; ++i) {
    const int column = i < 8 ? 0 : 2;
    // Protocol 9 (i = 8) lands in row 0 of column 2 and protocol 15 in row 6; the list goes one
    // column to the right of its label.
    const int row = i < 8 ? i : i - 8;
    auto* label = new QLabel(QString::number(i + 1), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QComboBox* combo = dlgx::MakeFormatCombo(kComboIds[static_cast<std::size_t>(i)], this);
    combo->setMinimumWidth(combo->fontMetrics().horizontalAdvance(QStringLiteral("MultiCalc dual")) + 40);
    label->setBuddy(combo);
    m_combo[static_cast<std::size_t>(i)] = combo;
    grid->addWidget(label, row, column);
    grid->addWidget(combo, row, column + 1);
  }
  grid->setColumnMinimumWidth(2, 30);

  auto* left = new QVBoxLayout;
  left->addLayout(intro);
  left->addLayout(grid);
  left->addStretch(1);
  auto* layout = new QGridLayout(this);
  layout->addLayout(left, 0, 0);
  layout->addLayout(MakeOkCancelColumn(Qt::AlignTop), 0, 1);
  layout->setHorizontalSpacing(16);
}

bool COutputFormatsDlg::UpdateData(bool bSaveAndValidate) {
  for (std::size_t i = 0; i < m_combo.size(); ++i) {
    if (bSaveAndValidate) {
      m_nOutFormat[i] = dlgx::ReadComboIndex(m_combo[i]);
    } else {
      dlgx::ShowComboIndex(m_combo[i], m_nOutFormat[i]);
    }
  }
  // No selection reads back as -1 and is accepted, so OK closes the dialog whatever is chosen.
  return true;
}

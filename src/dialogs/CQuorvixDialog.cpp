/*
 * Drives a dialog through its virtual UpdateData: the first show event leads to OnInitDialog, OK
 * leads to accept, and a derived class only has to supply the transfer. Buttons come from
 * MakeOkCancel, which ties their clicks to accept and reject.
 */
#include "dialogs/CQuorvixDialog.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogExchange.h"
#include "dialogs/AppLook.h"
#include "dialogs/CenterDialog.h"

CQuorvixDialog::CQuorvixDialog(QWidget* parent) : QDialog(parent, DialogWindowFlags()) {}

bool CQuorvixDialog::UpdateData(bool /*bSaveAndValidate*/) { return true; }

void CQuorvixDialog::OnInitDialog() {
  (void)UpdateData(false);
  CenterDialog(parentWidget(), this);
}

void CQuorvixDialog::accept() {
  // Returning here leaves the dialog open, so the user can correct the entry.
  if (!UpdateData(true)) return;
  QDialog::accept();
}

void CQuorvixDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_bInitDone) {
    // Set before the call, so a show event arriving during initialisation, or after a later hide,
    // does not overwrite the controls.
    m_bInitDone = true;
    OnInitDialog();
  }
}

CQuorvixDialog::OkCancel CQuorvixDialog::MakeOkCancel() {
  OkCancel buttons{dlgx::MakeButton("OK", "1", this), dlgx::MakeButton("Cancel", "2", this)};
  buttons.ok->setDefault(true);
  connect(buttons.ok, &QPushButton::clicked, this, &CQuorvixDialog::accept);
  connect(buttons.cancel, &QPushButton::clicked, this, &CQuorvixDialog::reject);
  return buttons;
}

QVBoxLayout* CQuorvixDialog::MakeOkCancelColumn(Qt::Alignment where) {
  const OkCancel buttons = MakeOkCancel();
  auto* column = new QVBoxLayout;
  if (where.testFlag(Qt::AlignBottom)) column->addStretch(1);
  column->addWidget(buttons.ok);
  column->addWidget(buttons.cancel);
  if (!where.testFlag(Qt::AlignBottom)) column->addStretch(1);
  return column;
}

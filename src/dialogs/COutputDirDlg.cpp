#include "dialogs/COutputDirDlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/DialogExchange.h"
#include "frame/CenterDialog.h"

COutputDirDlg::COutputDirDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("103"));
  setWindowTitle(QStringLiteral("Output directory"));
  m_chooseFolder = [](QWidget* owner, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("Output directory"), start);
  };

  auto* prompt = new QLabel(QStringLiteral("Please enter the directory for your data files:"), this);
  m_editDir = new QLineEdit(this);
  m_editDir->setObjectName(QStringLiteral("1002"));
  m_editDir->setMinimumWidth(380);
  auto* browse = dlgx::MakeButton("Browse...", "browse", this);
  browse->setAutoDefault(false);

  auto* ok = dlgx::MakeButton("OK", "1", this);
  ok->setDefault(true);
  auto* cancel = dlgx::MakeButton("Cancel", "2", this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(prompt, 0, 0, 1, 3);
  layout->addWidget(m_editDir, 1, 0, 1, 2);
  layout->addWidget(browse, 1, 2);
  layout->addWidget(ok, 2, 0, Qt::AlignLeft);
  layout->addWidget(cancel, 2, 2, Qt::AlignRight);
  layout->setColumnStretch(1, 1);
  layout->setVerticalSpacing(12);

  connect(ok, &QPushButton::clicked, this, &COutputDirDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &COutputDirDlg::reject);
  connect(browse, &QPushButton::clicked, this, &COutputDirDlg::OnBrowse);
}

bool COutputDirDlg::UpdateData(bool bSaveAndValidate) {
  if (bSaveAndValidate) {
    m_strDir = dlgx::ToPath(m_editDir->text());
  } else {
    m_editDir->setText(dlgx::FromPath(m_strDir));
  }
  return true;
}

void COutputDirDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
}

void COutputDirDlg::OnInitDialog() {
  UpdateData(false);
  CenterDialog(parentWidget(), this);
}

void COutputDirDlg::OnBrowse() {
  if (!m_chooseFolder) return;
  QString chosen = m_chooseFolder(this, m_editDir->text());
  if (chosen.isEmpty()) return;
  if (!chosen.endsWith(QLatin1Char('/'))) chosen += QLatin1Char('/');
  m_editDir->setText(chosen);
  m_editDir->setFocus();
}

void COutputDirDlg::accept() {
  UpdateData(true);
  QDialog::accept();
}

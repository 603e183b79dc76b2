/*
 * Asks for the data directory, typed or picked from a folder chooser. UpdateData moves the text
 * between m_strDir and the edit box. OnBrowse writes only to the edit box, so a picked folder
 * reaches m_strDir with the next reading of the controls, and Cancel drops it.
 */
#include "dialogs/COutputDirDlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/DialogExchange.h"

COutputDirDlg::COutputDirDlg(QWidget* parent) : CQuorvixDialog(parent) {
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

  const OkCancel buttons = MakeOkCancel();

  auto* layout = new QGridLayout(this);
  layout->addWidget(prompt, 0, 0, 1, 3);
  layout->addWidget(m_editDir, 1, 0, 1, 2);
  layout->addWidget(browse, 1, 2);
  layout->addWidget(buttons.ok, 2, 0, Qt::AlignLeft);
  layout->addWidget(buttons.cancel, 2, 2, Qt::AlignRight);
  layout->setColumnStretch(1, 1);
  layout->setVerticalSpacing(12);

  connect(browse, &QPushButton::clicked, this, &COutputDirDlg::OnBrowse);
}

bool COutputDirDlg::UpdateData(bool bSaveAndValidate) {
  if (bSaveAndValidate) {
    m_strDir = dlgx::ToPath(m_editDir->text(), m_strDir);
  } else {
    m_editDir->setText(dlgx::FromPath(m_strDir));
  }
  return true;
}

void COutputDirDlg::OnBrowse() {
  // Calling an empty std::function would throw.
  if (!m_chooseFolder) return;
  QString chosen = m_chooseFolder(this, m_editDir->text());
  // Cancelling the chooser leaves the typed text as it was.
  if (chosen.isEmpty()) return;
  // A chosen /data/lab becomes /data/lab/, while the root folder already ends in a slash and stays
  // a single one.
  if (!chosen.endsWith(QLatin1Char('/'))) chosen += QLatin1Char('/');
  m_editDir->setText(chosen);
  m_editDir->setFocus();
}

#include "frame/HelpWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(QStringLiteral("Quorvix Monitor Help"));
  m_pBrowser = new QTextBrowser(this);
  m_pBrowser->setObjectName(QStringLiteral("helpBrowser"));
  m_pBrowser->setOpenExternalLinks(false);
  m_pBrowser->setSearchPaths({HelpFolder()});

  auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
  auto* back = new QPushButton(QStringLiteral("&Back"), this);
  back->setEnabled(false);
  connect(contents, &QPushButton::clicked, this, [this] { ShowPage(QStringLiteral("index.html")); });
  connect(back, &QPushButton::clicked, m_pBrowser, &QTextBrowser::backward);
  connect(m_pBrowser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(contents);
  buttons->addWidget(back);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(m_pBrowser, 1);
  resize(560, 480);
}

QString HelpWindow::HelpFolder() {
  const QString installed =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/quorvix/help"));
  if (QFileInfo::exists(installed + QStringLiteral("/index.html"))) return QDir::cleanPath(installed);
  return QStringLiteral(":/help");
}

void HelpWindow::ShowPage(const QString& page) {
  m_pBrowser->setSource(QUrl(page));
  show();
  raise();
  activateWindow();
}

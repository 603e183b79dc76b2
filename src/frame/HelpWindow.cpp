/*
 * Builds a window round a text browser, finds where its pages are read from, and places it on the
 * screen at first use. The browser's search path is set once, in the constructor, so a bare page
 * name given to ShowPage is looked up in the folder HelpFolder chose then. ShowPage loads the page
 * first, places the window if that is still to be done, and only then shows it.
 */
#include "frame/HelpWindow.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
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
  // No page has been left yet; from here on backwardAvailable switches the button.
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
  resize(kWidth, kHeight);
}

QString HelpWindow::HelpFolder() {
  const QString installed =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/quorvix/help"));
  // Only index.html is looked for, so a folder without it counts as missing even if it holds other
  // pages.
  if (QFileInfo::exists(installed + QStringLiteral("/index.html"))) return QDir::cleanPath(installed);
  return QStringLiteral(":/help");
}

void HelpWindow::PlaceOverParent() {
  const QWidget* parent = parentWidget();
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect room = screen->availableGeometry();
  // Room for the window manager's frame around the window.
  const int frame = 2 * kFrameAllowance;
  // With 800 by 480 available, frame is 16: the width stays min(560, 784) = 560 and the height
  // becomes min(480, 432) = 432.
  const QSize size(std::min(kWidth, room.width() - frame), std::min(kHeight, room.height() - frame - kTitleAllowance));
  resize(size);
  QRect outer(QPoint(0, 0), size + QSize(frame, frame + kTitleAllowance));
  outer.moveCenter(parent != nullptr ? parent->frameGeometry().center() : room.center());
  // QRect::right() is left + width - 1, hence the + 1. The inner max keeps the upper bound from
  // falling below the lower one, which std::clamp requires; a window too wide for the screen then
  // starts at its left edge.
  outer.moveLeft(std::clamp(outer.left(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())));
  outer.moveTop(std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
  move(outer.topLeft());
}

void HelpWindow::ShowPage(const QString& page) {
  m_pBrowser->setSource(QUrl(page));
  // Placed once only, so later pages leave the window where the user moved it.
  if (!m_bPlaced) {
    m_bPlaced = true;
    PlaceOverParent();
  }
  show();
  raise();
  activateWindow();
}

#pragma once

#include <QWidget>

class QTextBrowser;

// The program's help: HTML pages shown in a small window of their own. The pages come from
// the folder installed beside the program (<prefix>/share/quorvix/help) and, where that is
// missing (a build tree), from the copy built into the program.
class HelpWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows `page` ("index.html", "using.html", ...) and brings the window up. The first time it
  // is centred over its parent and made to fit on the parent's screen.
  void ShowPage(const QString& page);
  [[nodiscard]] QTextBrowser* Browser() const { return m_pBrowser; }
  // Where the pages are read from.
  [[nodiscard]] static QString HelpFolder();

 private:
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 480;
  // What the window manager's frame may add: each border, and the title bar.
  static constexpr int kFrameAllowance = 8;
  static constexpr int kTitleAllowance = 32;

  void PlaceOverParent();

  QTextBrowser* m_pBrowser = nullptr;
  bool m_bPlaced = false;
};

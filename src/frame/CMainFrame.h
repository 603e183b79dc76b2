#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <chrono>
#include <map>
#include <string>

#include "app/CQuorvixApp.h"

class CQuorvixView;
class HelpWindow;
class PanelDocks;
class QAction;
class QLabel;
class QMenu;
class QFontMetrics;
class QStatusBar;
class QStyle;
class QToolBar;

// The program's main window: the menu bar, the accelerator keys, the toolbar, the status bar
// with its message pane, three document panes and the keyboard indicators, and the monitor
// view in the middle. Commands from menu, toolbar and keys all arrive at OnCommand; their
// enabled and checked state comes from the application's command rules (UpdateCommandUi runs
// whenever the state can have changed: a menu opens, a command or the idle step has run, the
// title changes).
class CMainFrame final : public QMainWindow {
  Q_OBJECT
 public:
  // Status-bar panes, left to right.
  enum Pane { kMessagePane = 0, kFilePane = 1, kProtocolPane = 2, kFieldPane = 3, kCapsPane = 4,
              kNumPane = 5, kScrollPane = 6, kConnectionPane = 7, kPaneCount = 8 };
  // The document panes keep the proportions 90 : 30 : 40 of their first widths in pixels; the
  // file pane is as wide as its longest name in the font in use (DocumentPaneWidths()).
  static constexpr std::array<int, 3> kDocumentPaneWidths = {90, 30, 40};
  // The widths of panes 1..3 for a font's metrics: the longest output file name fits pane 1,
  // the other two follow the proportions and fit "P:00" and "S:000".
  [[nodiscard]] static std::array<int, 3> DocumentPaneWidths(const QFontMetrics& metrics, int margins);
  // Shows the device, its mode and the connection state in the last pane. The pane keeps one
  // width, room for a usual device (/dev/ttyUSB0) in every state; a longer device path is cut
  // in its middle ("/dev/ser…-port0 9600 7E1: online"), and the tool tip holds the whole text.
  void UpdateConnectionPane();

  explicit CMainFrame(CQuorvixApp& app, QWidget* parent = nullptr);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // nPane 1..3; the pane is redrawn at once. Texts longer than the pane are cut off.
  void SetStatusText(int nPane, const std::string& text);
  void SetTitle(const std::string& title);
  // The warning at the right end of the status bar while a fault lasts ("" hides it).
  void SetFault(const std::string& text);
  // Told once in the status bar, for a while ("Output answered: ...").
  void ShowNotice(const std::string& text);
  [[nodiscard]] QLabel* FaultLabel() const { return m_pFault; }
  // Takes enabled and checked of every command from the rules.
  void UpdateCommandUi();
  // Runs a command as its menu item, button or key would; a disabled command does nothing.
  void OnCommand(int nId);
  // The shutdown question when the session ends; true lets it go on.
  bool OnQueryEndSession();
  // Opens the help window at a page of the help ("index.html", "using.html", ...).
  void ShowHelp(const QString& page);

  [[nodiscard]] QAction* Action(int nId) const;
  [[nodiscard]] CQuorvixView* View() const { return m_pView; }
  [[nodiscard]] QLabel* PaneLabel(int nPane) const;
  [[nodiscard]] QToolBar* ToolBar() const { return m_wndToolBar; }
  [[nodiscard]] HelpWindow* Help() const;
  // The count plot and filed-protocols panels.
  [[nodiscard]] PanelDocks* Panels() const { return m_pPanels; }
  // Reads the lock keys again and shows CAP, NUM and SCRL where the system tells them.
  void UpdateIndicators();
  // The monitor's View items: Follow new lines, Keep the ended protocol, Arrival times (kept
  // in the profile's [Panels] section).
  [[nodiscard]] QAction* FollowItem() const { return m_pFollowItem; }
  [[nodiscard]] QAction* KeepItem() const { return m_pKeepItem; }
  [[nodiscard]] QAction* ArrivalItem() const { return m_pArrivalItem; }

 protected:
  // OnClose: writes the profile, then the document may refuse.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* MakeAction(int nId);
  void CreateMenus();
  void CreateAccelerators();
  void CreateToolBar();
  void CreateStatusBar();
  void AddMenu(const QString& title, std::initializer_list<int> items, const char* name);
  void ShowPrompt(const QString& text);
  // A greyed item says why: its prompt followed by the reason while it is highlighted, and the
  // reason in its tool tip.
  [[nodiscard]] QString WhyDisabledText(CQuorvixApp::DisabledReason reason) const;
  [[nodiscard]] QString PromptOf(int nId, CQuorvixApp::DisabledReason reason) const;
  void ShowWhyDisabled(QAction& action, int nId);
  // The width the window opens with: the message pane has room for the widest text a menu item
  // shows there, in any state, beside the other panes at their widths.
  [[nodiscard]] int WidthForWholePrompts();
  void CreateMonitorItems(QMenu& viewMenu);

  CQuorvixApp& m_app;
  QToolBar* m_wndToolBar = nullptr;
  QStatusBar* m_wndStatusBar = nullptr;
  CQuorvixView* m_pView = nullptr;
  std::map<int, QAction*> m_actions;
  std::array<QLabel*, kPaneCount> m_panes{};
  // When a document pane was last repainted at once (SetStatusText), and since when the event
  // loop has been busy without coming round to wait (and paint) again, as a pane's text
  // changed.
  std::chrono::steady_clock::time_point m_lastPaneRepaint{};
  std::chrono::steady_clock::time_point m_busySince{};
  bool m_bBusy = false;
  QLabel* m_pFault = nullptr;
  QStyle* m_pMenuStyle = nullptr;  // the menus' own: a greyed item can be highlighted
  QPointer<HelpWindow> m_help;
  PanelDocks* m_pPanels = nullptr;
  bool m_bSessionEnding = false;
  bool m_bSizedForPrompts = false;
  QAction* m_pFollowItem = nullptr;
  QAction* m_pKeepItem = nullptr;
  QAction* m_pArrivalItem = nullptr;
};

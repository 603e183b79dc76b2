#include "frame/CMainFrame.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QWhatsThis>

#include "app/CQuorvixApp.h"
#include "app/CommandIds.h"
#include "app/PanelSettings.h"
#include "dialogs/DialogCommands.h"
#include "document/CQuorvixDoc.h"
#include "dialogs/AppLook.h"
#include "dialogs/PlainText.h"
#include "frame/CAboutDlg.h"
#include "frame/HelpWindow.h"
#include "frame/KeyboardIndicators.h"
#include "platform/UserInterface.h"
#include "frame/CQuorvixView.h"
#include "frame/PanelDocks.h"
#include "frame/StatusPane.h"

namespace {

constexpr int kSeparator = 0;
// How long the status bar shows a notice ("Output answered: ...").
constexpr int kNoticeMs = 15000;

// What each command shows: its menu item's text, its status-bar prompt and what context help
// says about it. nullptr where it has none.
struct CommandTexts {
  int id;
  const char* item;
  const char* prompt;
  const char* whatsThis;
};
constexpr CommandTexts kCommandTexts[] = {
    {ID_OFFLINE, "O&ffline", "Close data connection with counter",
     "Offline: closes the COM port. The received text stays in the monitor."},
    {ID_ONLINE, "&Online", "Open data connection with counter",
     "Online: opens the COM port and starts receiving the counter's printout. Every protocol is filed "
     "into an output file of its own."},
    {ID_LOG_FILE, "&Log file...", nullptr, "Log file: shows the event log, newest entry first."},
    {ID_AUDIT_TRAIL, "&Audit trail...", "Show the audit trail: who changed what and when, and whether it is whole",
     "Audit trail: lists the entries of the audit journal by event and by day, and says whether their "
     "chain of hashes is whole or where it breaks."},
    {ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents", nullptr},
    {ID_OUTPUT_FORMATS, "Output &formats...", "Set output formats for individual counter programs", nullptr},
    {ID_HEADERS, "&Headers...", "Edit headers for output formats", nullptr},
    {ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar", nullptr},
    {ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar", nullptr},
    {ID_OUTPUT_DIRECTORY, "&Output directory...", "Set directory for output files", nullptr},
    {ID_COM_SETTINGS, "&COM settings...", "Configure COM port", nullptr},
    {ID_LOG_OPTIONS, "&Log options...", "Change the log file settings", nullptr},
    {ID_HELP_INDEX, "&Index", "List Help topics", nullptr},
    {ID_HELP_USING, "&Using Help", "Display instructions about how to use help", nullptr},
    {ID_WHERE_FILES, "&Where are my files?...", nullptr, nullptr},
    {ID_APP_ABOUT, "&About Quorvix...", "Display program information, version number and copyright",
     "About: the program's name and version."},
    {ID_CONTEXT_HELP, "Context Help", "Display help for clicked on buttons, menus and windows",
     "Context help: click a button, a menu item or the monitor to learn what it does."},
};

// A highlighted item without a prompt leaves the message pane empty (an empty status tip
// would bring "For Help, press F1" back instead).
constexpr char kNoPrompt[] = " ";

const CommandTexts* TextsOf(int nId) {
  for (const CommandTexts& texts : kCommandTexts) {
    if (texts.id == nId) return &texts;
  }
  return nullptr;
}

// The accelerator table, in its order.
struct Accelerator {
  QKeyCombination key;
  int id;
};
const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
    {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
    {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
    {Qt::SHIFT | Qt::Key_F1, ID_CONTEXT_HELP},
    {QKeyCombination(Qt::Key_F1), ID_HELP},
};

// The rules of the application decide these; the frame's own ones are checked while shown.
bool IsBarToggle(int nId) { return nId == ID_VIEW_TOOLBAR || nId == ID_VIEW_STATUS_BAR; }

// The menus highlight a greyed item as any other (the keys reach it too), so that the message
// pane can say what it does and why it is greyed; choosing it still does nothing.
class MenuStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override {
    if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  // A style that draws no highlight behind a greyed item gets a frame around the highlighted one.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_MenuItem || !option->state.testFlag(State_Selected) || option->state.testFlag(State_Enabled)) {
      return;
    }
    painter->save();
    painter->setPen(option->palette.color(QPalette::Active, QPalette::Highlight));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

constexpr char kWhyOnline[] = "Go offline to change this";
constexpr char kWhyNotAdministrator[] = "Start the program as administrator (quorvix /ADMIN) to change this";
// A switch configured otherwise is kept from those who may not use it.
constexpr char kWhyNotAdministratorUnnamed[] = "Start the program as administrator to change this";

// Room for a usual device's text in every state; a device path wider than that is cut.
constexpr char kConnectionModel[] = "/dev/ttyUSB0 9600 8N1.5: lost, retrying";
constexpr char kConnectionHint[] = "The serial device, its mode and the connection";

}  // namespace

CMainFrame::CMainFrame(CQuorvixApp& app, QWidget* parent) : QMainWindow(parent), m_app(app) {
  setObjectName(QStringLiteral("mainFrame"));
  setWindowTitle(QString::fromLatin1(CQuorvixApp::kTitleOffline));
  setWindowIcon(QIcon(QStringLiteral(":/icons/quorvix.svg")));
  m_pView = new CQuorvixView(m_app.GetDocument(), this);
  m_pView->setWhatsThis(QStringLiteral(
      "The monitor shows every line the counter prints, its fields on fixed tab stops. It is emptied "
      "when the next protocol begins."));
  setCentralWidget(m_pView);
  CreateMenus();
  m_app.SetComSettingsOffered(true);  // System > COM settings
  CreateMonitorItems(*menuBar()->findChild<QMenu*>(QStringLiteral("menuView")));
  m_pPanels = new PanelDocks(*this, m_app, *menuBar()->findChild<QMenu*>(QStringLiteral("menuView")));
  CreateAccelerators();
  CreateToolBar();
  CreateStatusBar();
  qApp->installEventFilter(this);
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_bBusy = false; });
  }
  UpdateIndicators();
  UpdateCommandUi();
  resize(760, 520);
}

CMainFrame::~CMainFrame() {
  qApp->removeEventFilter(this);
  delete m_help;
}

QAction* CMainFrame::MakeAction(int nId) {
  const CommandTexts* texts = TextsOf(nId);
  auto* action = new QAction(this);
  action->setObjectName(QStringLiteral("command%1").arg(nId));
  action->setData(nId);
  if (texts != nullptr) {
    action->setText(QString::fromLatin1(texts->item));
    action->setStatusTip(QString::fromLatin1(texts->prompt != nullptr ? texts->prompt : kNoPrompt));
    if (texts->whatsThis != nullptr) action->setWhatsThis(QString::fromLatin1(texts->whatsThis));
  }
  // The menus show check marks and texts only; the pictures are the toolbar's.
  action->setIconVisibleInMenu(false);
  if (nId == ID_WHERE_FILES || nId == ID_LOG_FILE || nId == ID_AUDIT_TRAIL || nId == ID_APP_ABOUT || nId == ID_HELP_INDEX ||
      nId == ID_HELP_USING || nId == ID_APP_EXIT) {
    action->setMenuRole(QAction::NoRole);
  }
  connect(action, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
  m_actions[nId] = action;
  return action;
}

void CMainFrame::AddMenu(const QString& title, std::initializer_list<int> items, const char* name) {
  QMenu* menu = menuBar()->addMenu(title);
  menu->setObjectName(QString::fromLatin1(name));
  if (m_pMenuStyle == nullptr) {
    m_pMenuStyle = new MenuStyle(QApplication::style()->name());
    m_pMenuStyle->setParent(this);
  }
  menu->setStyle(m_pMenuStyle);
  menu->setToolTipsVisible(true);  // a greyed item's reason
  for (const int id : items) {
    if (id == kSeparator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = Action(id);
    if (action == nullptr) action = MakeAction(id);
    menu->addAction(action);
  }
  connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
}

void CMainFrame::CreateMenus() {
  for (const int id : {ID_ONLINE, ID_OFFLINE, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
    MakeAction(id)->setCheckable(true);
  }
  Action(ID_OFFLINE)->setChecked(true);
  AddMenu(QStringLiteral("&File"), {ID_OFFLINE, ID_ONLINE, kSeparator, ID_LOG_FILE, ID_AUDIT_TRAIL, kSeparator, ID_APP_EXIT},
          "menuFile");
  AddMenu(QStringLiteral("&Options"), {ID_OUTPUT_FORMATS, ID_HEADERS}, "menuOptions");
  AddMenu(QStringLiteral("&View"), {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}, "menuView");
  AddMenu(QStringLiteral("&System"), {ID_OUTPUT_DIRECTORY, ID_COM_SETTINGS, ID_LOG_OPTIONS}, "menuSystem");
  AddMenu(QStringLiteral("&Help"), {ID_HELP_INDEX, ID_HELP_USING, ID_WHERE_FILES, kSeparator, ID_APP_ABOUT},
          "menuHelp");
}

void CMainFrame::CreateMonitorItems(QMenu& viewMenu) {
  // The document stamps each line with the time it arrived, for the monitor's column.
  m_app.GetDocument().SetArrivalClock(&m_app.Clock());
  const MonitorSettings settings = MonitorSettings::Read(m_app.Profile());
  m_pView->SetFollowNewLines(settings.bFollowNewLines);
  m_pView->SetKeepEndedProtocol(settings.bKeepEnded);
  m_pView->SetArrivalTimes(settings.bArrivalTimes);
  viewMenu.addSeparator();
  const auto item = [&](const QString& text, const char* name, const QString& prompt, bool checked) {
    auto* action = viewMenu.addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    action->setChecked(checked);
    action->setStatusTip(prompt);
    action->setIconVisibleInMenu(false);
    connect(action, &QAction::toggled, this, [this] {
      m_pView->SetFollowNewLines(m_pFollowItem->isChecked());
      m_pView->SetKeepEndedProtocol(m_pKeepItem->isChecked());
      m_pView->SetArrivalTimes(m_pArrivalItem->isChecked());
      MonitorSettings now;
      now.bFollowNewLines = m_pFollowItem->isChecked();
      now.bKeepEnded = m_pKeepItem->isChecked();
      now.bArrivalTimes = m_pArrivalItem->isChecked();
      (void)now.Write(m_app.Profile());
    });
    return action;
  };
  m_pFollowItem = item(QStringLiteral("F&ollow new lines"), "followNewLinesItem",
                       QStringLiteral("Keep the newest line in view as lines arrive"), settings.bFollowNewLines);
  m_pKeepItem = item(QStringLiteral("&Keep the ended protocol"), "keepEndedProtocolItem",
                     QStringLiteral("Keep the ended protocol in view until the next one's first line"), settings.bKeepEnded);
  m_pArrivalItem = item(QStringLiteral("&Arrival times"), "arrivalTimesItem",
                        QStringLiteral("Show or hide the time each line arrived"), settings.bArrivalTimes);
  viewMenu.addSeparator();
}

void CMainFrame::CreateAccelerators() {
  // One action per command with all its keys; commands that also have a menu item or button
  // get their keys there, so key and item share one state.
  std::map<int, QList<QKeySequence>> keys;
  std::vector<int> order;
  for (const Accelerator& accel : kAccelerators) {
    if (keys.find(accel.id) == keys.end()) order.push_back(accel.id);
    keys[accel.id].append(QKeySequence(accel.key));
  }
  for (const int id : order) {
    QAction* action = Action(id);
    if (action == nullptr) {
      action = MakeAction(id);
      addAction(action);
    }
    action->setShortcuts(keys[id]);
    action->setShortcutContext(Qt::WindowShortcut);
  }
}

void CMainFrame::CreateToolBar() {
  m_wndToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
  m_wndToolBar->setObjectName(QStringLiteral("toolBar"));
  m_wndToolBar->setMovable(false);
  m_wndToolBar->setFloatable(false);
  m_wndToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, m_wndToolBar);
  const struct {
    int id;
    const char* icon;
  } buttons[] = {
      {ID_ONLINE, ":/icons/online.svg"},   {ID_OFFLINE, ":/icons/offline.svg"},
      {ID_LOG_FILE, ":/icons/logfile.svg"}, {kSeparator, nullptr},
      {ID_APP_ABOUT, ":/icons/about.svg"},  {ID_CONTEXT_HELP, ":/icons/contexthelp.svg"},
  };
  for (const auto& button : buttons) {
    if (button.id == kSeparator) {
      m_wndToolBar->addSeparator();
      continue;
    }
    QAction* action = Action(button.id);
    action->setIcon(QIcon(QString::fromLatin1(button.icon)));
    m_wndToolBar->addAction(action);
  }
}

void CMainFrame::CreateStatusBar() {
  m_wndStatusBar = new QStatusBar(this);
  m_wndStatusBar->setObjectName(QStringLiteral("statusBar"));
  setStatusBar(m_wndStatusBar);
  const auto pane = [this](int nPane, const char* name) {
    // The document panes change with the lines; the others now and then.
    QLabel* label = nPane >= kFilePane && nPane <= kFieldPane ? new StatusPane(this) : new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    // Drawn on the bar's own colour: a new text repaints the pane alone, not the bar and the
    // window beneath it.
    label->setAutoFillBackground(true);
    m_panes[static_cast<std::size_t>(nPane)] = label;
    return label;
  };
  // The message pane stretches; a prompt covers it while a menu item is highlighted.
  QLabel* message = pane(kMessagePane, "paneMessage");
  message->setText(QStringLiteral("For Help, press F1"));
  m_wndStatusBar->addWidget(message, 1);
  const char* names[] = {"paneFile", "paneProtocol", "paneField"};
  for (int i = 0; i < 3; ++i) {
    QLabel* label = pane(kFilePane + i, names[i]);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const int margins = 2 * label->frameWidth() + 2 * label->margin() + 6;
    // Fixed in both directions, as a line of text is high: a new text (the field pane changes
    // with every line) then repaints the pane alone and leaves the bar's layout be.
    label->setFixedSize(DocumentPaneWidths(label->fontMetrics(), margins)[static_cast<std::size_t>(i)],
                        label->fontMetrics().height() + 2 * label->frameWidth() + 2 * label->margin());
    m_wndStatusBar->addPermanentWidget(label);
  }
  const struct {
    int pane;
    const char* name;
    const char* text;
  } indicators[] = {{kCapsPane, "paneCaps", "CAP"}, {kNumPane, "paneNum", "NUM"}, {kScrollPane, "paneScroll", "SCRL"}};
  for (const auto& indicator : indicators) {
    QLabel* label = pane(indicator.pane, indicator.name);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    const int margins = 2 * label->frameWidth() + 2 * label->margin() + 6;
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(QString::fromLatin1(indicator.text)) + margins);
    m_wndStatusBar->addPermanentWidget(label);
  }
  QLabel* connection = pane(kConnectionPane, "paneConnection");
  connection->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  connection->setToolTip(QString::fromLatin1(kConnectionHint));
  {
    const int margins = 2 * connection->frameWidth() + 2 * connection->margin() + 6;
    connection->setFixedWidth(connection->fontMetrics().horizontalAdvance(QString::fromLatin1(kConnectionModel)) +
                              margins);
  }
  m_wndStatusBar->addPermanentWidget(connection);
  UpdateConnectionPane();
  // A fault that lasts: shown beside the indicators until it is over, the whole text in the
  // tool tip when the bar is too narrow for it.
  m_pFault = new QLabel(this);
  m_pFault->setObjectName(QStringLiteral("paneFault"));
  m_pFault->setTextFormat(Qt::PlainText);
  m_pFault->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_pFault->setStyleSheet(QStringLiteral("QLabel { color: #9c0006; background: #ffc7ce; }"));
  m_pFault->setMaximumWidth(480);
  m_pFault->hide();
  m_wndStatusBar->addPermanentWidget(m_pFault);
}

std::array<int, 3> CMainFrame::DocumentPaneWidths(const QFontMetrics& metrics, int margins) {
  // Plain and Excel names are PPMMDDSS.TXT; the fallback file is RECOVER.TXT.
  const int file = std::max({metrics.horizontalAdvance(QStringLiteral("PPMMDDSS.TXT")),
                             metrics.horizontalAdvance(QStringLiteral("RECOVER.TXT")),
                             metrics.horizontalAdvance(QStringLiteral("00000000.TXT"))}) + margins;
  const auto share = [&](int of) { return (file * of + kDocumentPaneWidths[0] / 2) / kDocumentPaneWidths[0]; };
  const int protocol = std::max(share(kDocumentPaneWidths[1]), metrics.horizontalAdvance(QStringLiteral("P:00")) + margins);
  const int field = std::max(share(kDocumentPaneWidths[2]), metrics.horizontalAdvance(QStringLiteral("S:000")) + margins);
  return {file, protocol, field};
}

void CMainFrame::UpdateConnectionPane() {
  QLabel* label = m_panes[kConnectionPane];
  if (label == nullptr) return;
  const QString whole = FromCoreText(m_app.ConnectionText());
  QString text = whole;
  const QFontMetrics metrics = label->fontMetrics();
  // The label's text starts half an "x" in from its frame; a whole "x" leaves room for the
  // rounding of the widths.
  const int room = label->contentsRect().width() - 2 * label->margin() - metrics.horizontalAdvance(QLatin1Char('x'));
  if (metrics.horizontalAdvance(whole) > room) {
    // The device path is cut in its middle; its mode and the state stay whole.
    const QString path = FromCoreText(m_app.DevicePath());
    if (whole.startsWith(path)) {
      const QString rest = whole.mid(path.size());
      text = metrics.elidedText(path, Qt::ElideMiddle, std::max(0, room - metrics.horizontalAdvance(rest))) + rest;
    }
    if (metrics.horizontalAdvance(text) > room) text = metrics.elidedText(whole, Qt::ElideMiddle, room);
  }
  if (label->text() != text) label->setText(text);
  const QString tip = whole + QLatin1Char('\n') + QString::fromLatin1(kConnectionHint);
  if (label->toolTip() != tip) label->setToolTip(tip);
}

void CMainFrame::SetFault(const std::string& text) {
  const QString shown = FromCoreText(text);
  m_pFault->setText(shown.isEmpty() ? QString() : QStringLiteral("\u26A0 ") + shown);
  m_pFault->setToolTip(ShownAsItIs(shown));
  m_pFault->setVisible(!shown.isEmpty());
}

void CMainFrame::ShowNotice(const std::string& text) {
  statusBar()->showMessage(FromCoreText(text), kNoticeMs);
}

HelpWindow* CMainFrame::Help() const { return m_help; }

QAction* CMainFrame::Action(int nId) const {
  const auto it = m_actions.find(nId);
  return it == m_actions.end() ? nullptr : it->second;
}

QLabel* CMainFrame::PaneLabel(int nPane) const {
  if (nPane < 0 || nPane >= kPaneCount) return nullptr;
  return m_panes[static_cast<std::size_t>(nPane)];
}

void CMainFrame::SetStatusText(int nPane, const std::string& text) {
  if (nPane < kFilePane || nPane > kFieldPane) return;
  QLabel* label = m_panes[static_cast<std::size_t>(nPane)];
  label->setText(FromCoreText(text));  // asks for a paint with the next pass of the event loop
  // That pass comes at once after the lines just received have been handled and filed: the
  // pane is drawn with the monitor's new rows in one picture, and a line is never held up
  // by a paint before it reaches its file. A burst of lines that holds up the event loop for
  // longer than a frame has the pane repainted at once, but not more often than a screen shows
  // pictures, so a burst costs one picture per frame and not one per line.
  constexpr auto kFrame = std::chrono::milliseconds(20);
  const auto now = std::chrono::steady_clock::now();
  if (!m_bBusy) {
    m_bBusy = true;  // until the event loop comes round to waiting again
    m_busySince = now;
  }
  if (now - m_busySince >= kFrame && now - m_lastPaneRepaint >= kFrame) {
    m_lastPaneRepaint = now;
    label->repaint();
  }
}

void CMainFrame::SetTitle(const std::string& title) {
  setWindowTitle(FromCoreText(title));
  UpdateConnectionPane();
  // A new title follows every change of the connection state.
  UpdateCommandUi();
}

void CMainFrame::UpdateCommandUi() {
  for (const auto& [id, action] : m_actions) {
    if (IsBarToggle(id)) {
      const QWidget* bar = id == ID_VIEW_TOOLBAR ? static_cast<QWidget*>(m_wndToolBar) : m_wndStatusBar;
      action->setEnabled(true);
      action->setChecked(bar != nullptr && !bar->isHidden());
      continue;
    }
    const CQuorvixApp::CommandUi ui = m_app.GetCommandUi(id);
    action->setEnabled(ui.enabled);
    if (action->isCheckable()) action->setChecked(ui.checked);
    ShowWhyDisabled(*action, id);
  }
}

QString CMainFrame::WhyDisabledText(CQuorvixApp::DisabledReason reason) const {
  switch (reason) {
    case CQuorvixApp::DisabledReason::kOnline: return QString::fromLatin1(kWhyOnline);
    case CQuorvixApp::DisabledReason::kNotAdministrator:
      return QString::fromLatin1(m_app.HasBuiltInAdminSwitch() ? kWhyNotAdministrator : kWhyNotAdministratorUnnamed);
    case CQuorvixApp::DisabledReason::kNone: break;
  }
  return {};
}

QString CMainFrame::PromptOf(int nId, CQuorvixApp::DisabledReason reason) const {
  const CommandTexts* texts = TextsOf(nId);
  const QString prompt = texts != nullptr && texts->prompt != nullptr ? QString::fromLatin1(texts->prompt) : QString();
  const QString why = WhyDisabledText(reason);
  if (why.isEmpty()) return prompt.isEmpty() ? QString::fromLatin1(kNoPrompt) : prompt;
  return prompt.isEmpty() ? why : prompt + QStringLiteral(". ") + why;
}

void CMainFrame::ShowWhyDisabled(QAction& action, int nId) {
  if (TextsOf(nId) == nullptr) return;
  const CQuorvixApp::DisabledReason reason = action.isEnabled() ? CQuorvixApp::DisabledReason::kNone : m_app.WhyDisabled(nId);
  // Both leave a text that is already there as it is.
  action.setStatusTip(PromptOf(nId, reason));
  action.setToolTip(WhyDisabledText(reason));  // none: the item's text, as before
}

int CMainFrame::WidthForWholePrompts() {
  using Reason = CQuorvixApp::DisabledReason;
  const QFontMetrics metrics(m_wndStatusBar->font());
  int widest = 0;
  for (const QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    for (const QAction* action : menu->actions()) {
      widest = std::max(widest, metrics.horizontalAdvance(action->statusTip()));
      const int id = action->data().toInt();
      if (TextsOf(id) == nullptr) continue;
      for (const Reason reason : {Reason::kNone, Reason::kOnline, Reason::kNotAdministrator}) {
        bool possible = reason == Reason::kNone;
        for (int state = 0; state < 4 && !possible; ++state) {
          possible = CQuorvixApp::WhyDisabledWhen(id, (state & 1) != 0, (state & 2) != 0) == reason;
        }
        if (possible) widest = std::max(widest, metrics.horizontalAdvance(PromptOf(id, reason)));
      }
    }
  }
  // The bar draws a prompt from 6 pixels in to 2 pixels short of its first pane on the right;
  // those panes keep their widths, so the room grows with the window. The bar lays out its
  // panes once they are shown with it.
  if (QLayout* bar = m_wndStatusBar->layout()) bar->activate();
  const int room = m_panes[kFilePane]->geometry().left() - 2 - 6;
  int wide = width() + std::max(0, widest + metrics.horizontalAdvance(QLatin1Char('x')) - room);
  // No wider than the screen's room for a window and its frame.
  if (const QScreen* shown = screen()) wide = std::min(wide, shown->availableGeometry().width() - 16);
  return wide;
}

void CMainFrame::OnCommand(int nId) {
  if (!IsBarToggle(nId) && !m_app.GetCommandUi(nId).enabled) {
    UpdateCommandUi();
    return;
  }
  // A checkable action has already flipped its own check mark; the marks show the state, not
  // the click, also while the command waits in a message box (the port question).
  UpdateCommandUi();
  const QString textFilter = QStringLiteral("Text Files (*.txt)");
  switch (nId) {
    case ID_ONLINE: m_app.OnOnline(); break;
    case ID_OFFLINE: m_app.OnOffline(); break;
    case ID_OUTPUT_DIRECTORY: RunOutputDirectoryCommand(m_app, this); break;
    case ID_COM_SETTINGS: RunComSettingsCommand(m_app, this); break;
    case ID_OUTPUT_FORMATS: RunOutputFormatsCommand(m_app, this); break;
    case ID_HEADERS: RunHeadersCommand(m_app, this); break;
    case ID_LOG_FILE: RunLogFileCommand(m_app, this); break;
    case ID_AUDIT_TRAIL: RunAuditTrailCommand(m_app, this); break;
    case ID_LOG_OPTIONS: RunLogOptionsCommand(m_app, this); break;
    case ID_WHERE_FILES:
      static_cast<void>(m_app.Ui().MessageBox(m_app.WhereFilesText(), MsgButtons::kOk, MsgIcon::kInformation));
      break;
    case ID_APP_ABOUT: {
      CAboutDlg about(this);
      about.exec();
      break;
    }
    case ID_APP_EXIT: close(); break;
    case ID_FILE_NEW: m_app.NewDocument(); break;
    // The document keeps no file: the dialogs are shown, nothing is loaded or stored.
    case ID_FILE_OPEN: static_cast<void>(QFileDialog::getOpenFileName(this, QStringLiteral("Open"), {}, textFilter)); break;
    case ID_FILE_SAVE:
      static_cast<void>(QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), {}, textFilter));
      break;
    case ID_VIEW_TOOLBAR: m_wndToolBar->setVisible(m_wndToolBar->isHidden()); break;
    case ID_VIEW_STATUS_BAR: m_wndStatusBar->setVisible(m_wndStatusBar->isHidden()); break;
    case ID_HELP_INDEX:
    case ID_DEFAULT_HELP:
    case ID_HELP: ShowHelp(QStringLiteral("index.html")); break;
    case ID_HELP_USING: ShowHelp(QStringLiteral("using.html")); break;
    case ID_CONTEXT_HELP: QWhatsThis::enterWhatsThisMode(); break;
    default: break;
  }
  if (nId == ID_COM_SETTINGS) UpdateConnectionPane();
  UpdateCommandUi();
}

bool CMainFrame::OnQueryEndSession() {
  // The document never holds unsaved changes, so the framework's own query always agrees.
  const bool wasOnline = m_app.IsOnline() != 0;
  const bool allowed = m_app.OnQueryEndSession() != 0;
  // The user has agreed and the port is closed: the close that ends the session must not ask
  // a second time.
  if (allowed && wasOnline) m_bSessionEnding = true;
  return allowed;
}

void CMainFrame::ShowHelp(const QString& page) {
  if (m_help == nullptr) m_help = new HelpWindow(this);
  m_help->ShowPage(page);
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first time, before the window is on the screen: as wide as its prompts need.
  if (m_bSizedForPrompts || event->spontaneous()) return;
  m_bSizedForPrompts = true;
  if (const int wide = WidthForWholePrompts(); wide > width()) resize(wide, height());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The profile is written even when the close is then refused.
  m_app.WriteProfile();
  if (!m_bSessionEnding && m_app.GetDocument().CanCloseFrame() == 0) {
    event->ignore();
    UpdateCommandUi();
    return;
  }
  if (m_help != nullptr) m_help->close();
  event->accept();
}

void CMainFrame::ShowPrompt(const QString& text) { m_panes[kMessagePane]->setText(text); }

bool CMainFrame::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::EnterWhatsThisMode: ShowPrompt(QStringLiteral("Select an object on which to get Help")); break;
    case QEvent::LeaveWhatsThisMode: ShowPrompt(QStringLiteral("For Help, press F1")); break;
    case QEvent::WindowActivate: UpdateIndicators(); break;
    default: break;
  }
  return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock) UpdateIndicators();
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::UpdateIndicators() {
  const LockKeys keys = ReadLockKeys();
  m_panes[kCapsPane]->setText(keys.caps.value_or(false) ? QStringLiteral("CAP") : QString());
  m_panes[kNumPane]->setText(keys.num.value_or(false) ? QStringLiteral("NUM") : QString());
  m_panes[kScrollPane]->setText(keys.scroll.value_or(false) ? QStringLiteral("SCRL") : QString());
}

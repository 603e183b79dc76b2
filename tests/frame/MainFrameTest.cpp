/*
 * Drives the main window through its menu items, toolbar, status bar panes, dialogs and close
 * requests, and compares what a user would see with the state of the application behind it. A
 * typical test writes a profile if it needs one, calls Start with a command line, acts through a
 * QAction or OnCommand, and then reads the widgets or the message boxes recorded in m_ui. Tests
 * that go through a table of start conditions call TearDown and Start again for each case. Real
 * modal dialogs are driven by a timer armed before the command, because the command does not
 * return until its dialog has closed.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWhatsThis>

#include <algorithm>
#include <chrono>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "app/CommandIds.h"
#include "document/CQuorvixDoc.h"
#include "dialogs/CAuditDlg.h"
#include "frame/CAboutDlg.h"
#include "support/AuditJournals.h"
#include "frame/DesktopIdle.h"
#include "dialogs/AppLook.h"
#include "frame/HelpWindow.h"
#include "driver/QtIdleDriver.h"
#include "frame/CQuorvixView.h"

namespace {

// Short ways to the frame's actions and panes, and helpers that open a real menu to read what one
// of its items shows. The helpers close the menu again before they return, so calls can follow one
// another in any order.
class MainFrameTest : public DesktopFixture {
 protected:
  // The same QAction stands in the menu and on the toolbar: OpenMenuOf looks for it among a menu's
  // entries, and the toolbar's widgetForAction finds its button.
  QAction* Act(int id) { return m_frame->Action(id); }
  QString PaneText(int pane) { return m_frame->PaneLabel(pane)->text(); }
  // The message the status bar shows while the item of `id` is highlighted in its menu, reached
  // with the Down key from the menu bar ("<not reached>" when the keys pass it by).
  QString HighlightedMessage(int id) {
    QMenu* menu = OpenMenuOf(id);
    if (menu == nullptr) return QStringLiteral("<no menu>");
    QString shown = QStringLiteral("<not reached>");
    // One press more than the menu has entries, so a menu of 3 gets at most 4. That is enough to
    // reach each item the keys can reach, and it ends the loop when they pass the wanted one by.
    for (int step = 0; step < menu->actions().size() + 1; ++step) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(menu, &down);
      if (menu->activeAction() == Act(id)) {
        // Read before CloseMenus, which clears the status bar's message along with hiding the
        // menu.
        shown = m_frame->statusBar()->currentMessage();
        break;
      }
    }
    CloseMenus();
    return shown;
  }
  // The tool tip its menu shows for the item of `id` ("" when none).
  QString ToolTipShown(int id) {
    QMenu* menu = OpenMenuOf(id);
    if (menu == nullptr) return QStringLiteral("<no menu>");
    // The tip event needs the item's place twice, in the menu's own coordinates and on the screen.
    // The menu must be open by then, since its geometry is what the point is taken from.
    const QPoint at = menu->actionGeometry(Act(id)).center();
    QHelpEvent help(QEvent::ToolTip, at, menu->mapToGlobal(at));
    QApplication::sendEvent(menu, &help);
    const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    CloseMenus();
    return tip;
  }

 private:
  // Opens the menu that holds the item by making its title the active one on the menu bar, as a
  // user would. Looks at the direct entries of the top menus, not into submenus. Gives null when
  // no menu holds the item, and also when the menu did not come up.
  QMenu* OpenMenuOf(int id) {
    for (QAction* title : m_frame->menuBar()->actions()) {
      if (title->menu() == nullptr || !title->menu()->actions().contains(Act(id))) continue;
      m_frame->menuBar()->setActiveAction(title);
      return title->menu()->isVisible() ? title->menu() : nullptr;
    }
    return nullptr;
  }
  void CloseMenus() {
    for (QAction* title : m_frame->menuBar()->actions()) {
      if (title->menu() != nullptr) title->menu()->hide();
    }
    // The message of the highlighted item is temporary text of the status bar. Without this, the
    // next reading could pick up the text of the item before it.
    m_frame->statusBar()->clearMessage();
  }
};

// Menu items as the menu bar shows them; "-" is a separator.
struct MenuLayout {
  const char* title;
  // The text with its & for the underlined letter, and the command id the action carries as its
  // data. Items that carry no id are listed with 0, which is also what toInt gives for an action
  // without data.
  std::vector<std::pair<std::string, int>> items;
};

TEST_F(MainFrameTest, MenuBarHasTheFiveMenusWithTheirItemsInOrder) {
  Start();
  const std::vector<MenuLayout> expected = {
      {"&File", {{"O&ffline", ID_OFFLINE}, {"&Online", ID_ONLINE}, {"-", 0}, {"&Log file...", ID_LOG_FILE},
                 {"&Audit trail...", ID_AUDIT_TRAIL}, {"-", 0}, {"E&xit", ID_APP_EXIT}}},
      {"&Options", {{"Output &formats...", ID_OUTPUT_FORMATS}, {"&Headers...", ID_HEADERS}}},
      {"&View", {{"&Toolbar", ID_VIEW_TOOLBAR}, {"&Status Bar", ID_VIEW_STATUS_BAR}, {"-", 0},
                 {"F&ollow new lines", 0}, {"&Keep the ended protocol", 0}, {"&Arrival times", 0}, {"-", 0},
                 {"Count &plot", 0}, {"&Filed protocols", 0}}},
      {"&System", {{"&Output directory...", ID_OUTPUT_DIRECTORY}, {"&COM settings...", ID_COM_SETTINGS},
                   {"&Log options...", ID_LOG_OPTIONS}}},
      {"&Help", {{"&Index", ID_HELP_INDEX}, {"&Using Help", ID_HELP_USING},
                 {"&Where are my files?...", ID_WHERE_FILES}, {"-", 0}, {"&About Quorvix...", ID_APP_ABOUT}}},
  };
  const QList<QAction*> menus = m_frame->menuBar()->actions();
  // Asserted rather than expected: the loop below uses the same index for both lists, so a missing
  // menu would be read past the end. The count of items is asserted inside the loop for the same
  // reason.
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t m = 0; m < expected.size(); ++m) {
    QMenu* menu = menus[static_cast<qsizetype>(m)]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), expected[m].title);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].items.size())) << expected[m].title;
    for (std::size_t i = 0; i < expected[m].items.size(); ++i) {
      QAction* item = items[static_cast<qsizetype>(i)];
      const auto& [text, id] = expected[m].items[i];
      if (text == "-") {
        EXPECT_TRUE(item->isSeparator()) << expected[m].title << " item " << i;
        continue;
      }
      EXPECT_EQ(item->text().toStdString(), text);
      EXPECT_EQ(item->data().toInt(), id) << text;
      EXPECT_TRUE(item->shortcuts().isEmpty()) << text << " shows no key in the menu";
      // Online and Offline show a check mark, which a toolbar picture in its place would hide.
      EXPECT_FALSE(item->isIconVisibleInMenu()) << text;
    }
  }
}

TEST_F(MainFrameTest, ItemsAndButtonsShowTheirPromptInTheMessagePane) {
  Start("/ADMIN");  // offline with the switch: every item is enabled and shows its prompt alone
  const std::pair<int, const char*> prompts[] = {
      {ID_ONLINE, "Open data connection with counter"},
      {ID_OFFLINE, "Close data connection with counter"},
      {ID_OUTPUT_DIRECTORY, "Set directory for output files"},
      {ID_COM_SETTINGS, "Configure COM port"},
      {ID_OUTPUT_FORMATS, "Set output formats for individual counter programs"},
      {ID_HEADERS, "Edit headers for output formats"},
      {ID_LOG_OPTIONS, "Change the log file settings"},
      {ID_APP_ABOUT, "Display program information, version number and copyright"},
      {ID_APP_EXIT, "Quit the application; prompts to save documents"},
      {ID_HELP_INDEX, "List Help topics"},
      {ID_HELP_USING, "Display instructions about how to use help"},
      {ID_CONTEXT_HELP, "Display help for clicked on buttons, menus and windows"},
      {ID_VIEW_TOOLBAR, "Show or hide the toolbar"},
      {ID_VIEW_STATUS_BAR, "Show or hide the status bar"},
      {ID_LOG_FILE, ""},
      {ID_AUDIT_TRAIL, "Show the audit trail: who changed what and when, and whether it is whole"},
      {ID_WHERE_FILES, ""},
  };
  QLabel* message = m_frame->PaneLabel(CMainFrame::kMessagePane);
  EXPECT_EQ(message->text(), "For Help, press F1");
  for (const auto& [id, prompt] : prompts) {
    ASSERT_NE(Act(id), nullptr) << id;
    // Sends the frame the status tip that pointing at the item would send, so the prompt can be
    // read without opening a menu.
    Act(id)->showStatusText(m_frame.get());
    // An item without a prompt leaves the pane empty rather than showing the help hint.
    EXPECT_EQ(m_frame->statusBar()->currentMessage().trimmed().toStdString(), prompt) << id;
    // QStatusBar hides its normal labels while a temporary message is up, but shows them again for
    // an empty one. So an item listed with "" must still put up a message, one of blanks, which is
    // why the text is trimmed before it is compared.
    EXPECT_TRUE(message->isHidden()) << id;
  }
  m_frame->statusBar()->clearMessage();
  EXPECT_FALSE(message->isHidden());
  EXPECT_EQ(message->text(), "For Help, press F1");
}

// A greyed item says why, after its prompt while it is highlighted (by the keys, as by the
// pointer) and in its tool tip; the reason is what would enable it.
TEST_F(MainFrameTest, GreyedItemsSayWhyWhileHighlightedAndInTheirToolTip) {
  constexpr const char* kAdmin = "Start the program as administrator (quorvix /ADMIN) to change this";
  constexpr const char* kOffline = "Go offline to change this";
  struct Case {
    const char* profile;
    const char* commandLine;
    bool online;
    int id;
    std::string message;
    std::string toolTip;  // "": none
  };
  // Output directory and COM settings need both the switch and the offline state, log options the
  // switch alone, formats and headers the offline state alone. Where both are lacking, as for COM
  // settings online without the switch, the administrator text is the one told. With /ADMIN the
  // same item online asks to go offline.
  const Case cases[] = {
      {"", "", false, ID_OUTPUT_DIRECTORY, std::string("Set directory for output files. ") + kAdmin, kAdmin},
      {"", "", false, ID_LOG_OPTIONS, std::string("Change the log file settings. ") + kAdmin, kAdmin},
      {"", "", false, ID_OUTPUT_FORMATS, "Set output formats for individual counter programs", ""},
      {"", "", true, ID_HEADERS, std::string("Edit headers for output formats. ") + kOffline, kOffline},
      // Going offline alone would not enable it.
      {"", "", true, ID_COM_SETTINGS, std::string("Configure COM port. ") + kAdmin, kAdmin},
      {"", "", true, ID_ONLINE, "Open data connection with counter", ""},
      {"", "/ADMIN", true, ID_COM_SETTINGS, std::string("Configure COM port. ") + kOffline, kOffline},
      {"", "/ADMIN", true, ID_OUTPUT_FORMATS,
       std::string("Set output formats for individual counter programs. ") + kOffline, kOffline},
      {"", "/ADMIN", true, ID_LOG_OPTIONS, "Change the log file settings", ""},
      // A switch of the lab's own is not told.
      {"[Admin]\nSwitch=/LAB\n", "", false, ID_COM_SETTINGS,
       "Configure COM port. Start the program as administrator to change this",
       "Start the program as administrator to change this"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("command line '") + c.commandLine + "' online " + (c.online ? "yes" : "no") + " item " +
                 std::to_string(c.id));
    // Each case needs a newly started application, as the switch and the command line take effect
    // at the start. The profile is therefore written between TearDown and Start.
    TearDown();
    WriteFileBytes(ProfilePath(), c.profile);
    Start(c.commandLine);
    if (c.online) m_frame->OnCommand(ID_ONLINE);
    // Stops the case here if the port did not open, as the texts below would then be compared for
    // the wrong state.
    ASSERT_EQ(m_app->IsOnline() != 0, c.online);
    EXPECT_EQ(HighlightedMessage(c.id).toStdString(), c.message);
    EXPECT_EQ(ToolTipShown(c.id).toStdString(), c.toolTip);
  }

  // The reason goes with the state.
  TearDown();
  // Empties the profile so that Switch=/LAB of the last case does not carry over to this start
  // with /ADMIN.
  WriteFileBytes(ProfilePath(), "");
  Start("/ADMIN");
  m_frame->OnCommand(ID_ONLINE);
  EXPECT_EQ(HighlightedMessage(ID_HEADERS).toStdString(), std::string("Edit headers for output formats. ") + kOffline);
  m_frame->OnCommand(ID_OFFLINE);
  EXPECT_EQ(HighlightedMessage(ID_HEADERS).toStdString(), "Edit headers for output formats");
  EXPECT_EQ(ToolTipShown(ID_HEADERS).toStdString(), "");
  EXPECT_EQ(Act(ID_HEADERS)->toolTip().toStdString(), "Headers") << "as before: the item's text";
}

// The monitor's View items start as the profile's [Panels] keys say (off without them), give
// the view their state, show their prompts, and each change writes the three keys and nothing
// else: the program's own sections and the panels' keys stay as they were.
TEST_F(MainFrameTest, MonitorItemsComeFromThePanelsSectionAndGoBackToIt) {
  struct Case {
    const char* panels;  // the [Panels] keys in the profile at the start
    bool follow;
    bool keep;
    bool times;
  };
  // The keys may be missing, in another order, or present with 0. In the last case
  // FollowNewLines=0 must read the same as no key at all.
  const Case cases[] = {
      {"", false, false, false},
      {"FollowNewLines=1\nArrivalTimes=1\n", true, false, true},
      {"KeepEndedProtocol=1\nFollowNewLines=0\n", false, true, false},
  };
  // A section of the program's own with a comment line in it. The file must still start with
  // exactly these bytes after the panels' keys were written, so a writer that dropped the comment
  // or reordered the section would fail here.
  const std::string program = "[Data]\nDir=" + HomeDir() + "\n; the lab's note\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panels);
    TearDown();
    // CountPlot belongs to a different item of the View menu. It is set to 1 here so that a write
    // of the three monitor keys that replaced the whole section would show.
    WriteFileBytes(ProfilePath(), program + "[Panels]\nCountPlot=1\n" + c.panels);
    Start();
    EXPECT_EQ(m_frame->FollowItem()->isChecked(), c.follow);
    EXPECT_EQ(m_frame->KeepItem()->isChecked(), c.keep);
    EXPECT_EQ(m_frame->ArrivalItem()->isChecked(), c.times);
    EXPECT_EQ(m_frame->View()->FollowsNewLines(), c.follow);
    EXPECT_EQ(m_frame->View()->KeepsEndedProtocol(), c.keep);
    EXPECT_EQ(m_frame->View()->ShowsArrivalTimes(), c.times);
    // One change writes three keys. In the second case ArrivalTimes goes from 1 to 0,
    // FollowNewLines stays 1, and KeepEndedProtocol, which the profile did not have, is added as
    // 0.
    m_frame->ArrivalItem()->trigger();
    EXPECT_EQ(m_frame->View()->ShowsArrivalTimes(), !c.times);
    const std::string text = ReadFileBytes(ProfilePath());
    EXPECT_TRUE(text.starts_with(program)) << text;
    const auto key = [](const char* name, bool on) { return std::string(name) + (on ? "=1\n" : "=0\n"); };
    EXPECT_NE(text.find(key("FollowNewLines", c.follow)), std::string::npos) << text;
    EXPECT_NE(text.find(key("KeepEndedProtocol", c.keep)), std::string::npos) << text;
    EXPECT_NE(text.find(key("ArrivalTimes", !c.times)), std::string::npos) << text;
    EXPECT_NE(text.find("CountPlot=1\n"), std::string::npos) << text;
  }
  // Taken after the loop, because each round starts a frame of its own: these are the items of the
  // frame the last round left running.
  const std::pair<QAction*, const char*> prompts[] = {
      {m_frame->FollowItem(), "Keep the newest line in view as lines arrive"},
      {m_frame->KeepItem(), "Keep the ended protocol in view until the next one's first line"},
      {m_frame->ArrivalItem(), "Show or hide the time each line arrived"},
  };
  for (const auto& [item, prompt] : prompts) {
    item->showStatusText(m_frame.get());
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(), prompt);
  }
}

TEST_F(MainFrameTest, ToolbarHoldsTheSixButtonsWithIcons) {
  Start();
  // Five commands and one separator. The separator is listed as 0 and has no id or icon to check.
  const int expected[] = {ID_ONLINE, ID_OFFLINE, ID_LOG_FILE, 0, ID_APP_ABOUT, ID_CONTEXT_HELP};
  const QList<QAction*> buttons = m_frame->ToolBar()->actions();
  ASSERT_EQ(buttons.size(), 6);
  for (int i = 0; i < 6; ++i) {
    QAction* button = buttons[i];
    if (expected[i] == 0) {
      EXPECT_TRUE(button->isSeparator());
      continue;
    }
    EXPECT_EQ(button->data().toInt(), expected[i]);
    // The picture is asked for, not just the icon: a QIcon made from a file that cannot be loaded
    // is not null itself, but gives a null pixmap.
    EXPECT_FALSE(button->icon().pixmap(QSize(16, 16)).isNull()) << expected[i];
  }
}

// Enabled and checked in the menus and on the toolbar, per state; the frame takes them from
// the application's rules.
TEST_F(MainFrameTest, CommandStatesFollowConnectionAndAdministratorSwitch) {
  struct Case {
    const char* commandLine;
    bool online;
    bool outputDir, comSettings, logOptions, formats, headers;
  };
  // The switch is recognised in small or capital letters, but it must be the whole command line: a
  // blank before it or a word after it, as in the last two cases, leaves the administrator's items
  // greyed. Formats and headers look at the connection alone and so stay enabled in those two.
  const Case cases[] = {
      {"", false, false, false, false, true, true},
      {"", true, false, false, false, false, false},
      {"/admin", false, true, true, true, true, true},
      {"/ADMIN", true, false, false, true, false, false},
      {" /ADMIN", false, false, false, false, true, true},
      {"/ADMIN x", false, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("command line '") + c.commandLine + "' online " + (c.online ? "yes" : "no"));
    TearDown();
    Start(c.commandLine);
    if (c.online) m_frame->OnCommand(ID_ONLINE);
    ASSERT_EQ(m_app->IsOnline() != 0, c.online);
    EXPECT_EQ(Act(ID_OUTPUT_DIRECTORY)->isEnabled(), c.outputDir);
    EXPECT_EQ(Act(ID_COM_SETTINGS)->isEnabled(), c.comSettings);
    EXPECT_EQ(Act(ID_LOG_OPTIONS)->isEnabled(), c.logOptions);
    EXPECT_EQ(Act(ID_OUTPUT_FORMATS)->isEnabled(), c.formats);
    EXPECT_EQ(Act(ID_HEADERS)->isEnabled(), c.headers);
    // These six stay enabled in each of the cases, online or offline, with the switch or without
    // it.
    for (const int always : {ID_ONLINE, ID_OFFLINE, ID_LOG_FILE, ID_AUDIT_TRAIL, ID_WHERE_FILES, ID_APP_ABOUT}) {
      EXPECT_TRUE(Act(always)->isEnabled()) << always;
    }
    EXPECT_EQ(Act(ID_ONLINE)->isChecked(), c.online);
    EXPECT_EQ(Act(ID_OFFLINE)->isChecked(), !c.online);
    // The toolbar's button keeps a checked state of its own. It is looked up through the action to
    // see that it agrees with the menu's mark.
    const auto* onlineButton = qobject_cast<QToolButton*>(m_frame->ToolBar()->widgetForAction(Act(ID_ONLINE)));
    const auto* offlineButton = qobject_cast<QToolButton*>(m_frame->ToolBar()->widgetForAction(Act(ID_OFFLINE)));
    ASSERT_NE(onlineButton, nullptr);
    ASSERT_NE(offlineButton, nullptr);
    EXPECT_EQ(onlineButton->isChecked(), c.online);
    EXPECT_EQ(offlineButton->isChecked(), !c.online);
  }
}

TEST_F(MainFrameTest, ChoosingTheCheckedStateAgainKeepsItChecked) {
  Start();
  // Offline is already the state here, so no change of connection would refresh the marks.
  // Triggering a checkable action can turn its mark off, and the frame has to leave it set all the
  // same; the second Online below is the same case.
  Act(ID_OFFLINE)->trigger();
  EXPECT_TRUE(Act(ID_OFFLINE)->isChecked());
  EXPECT_FALSE(m_app->IsOnline());
  Act(ID_ONLINE)->trigger();
  Act(ID_ONLINE)->trigger();
  EXPECT_TRUE(Act(ID_ONLINE)->isChecked());
  EXPECT_FALSE(Act(ID_OFFLINE)->isChecked());
}

TEST_F(MainFrameTest, ChecksShowTheStateWhileThePortQuestionIsUp) {
  Start();
  m_serial.refuseOpen = true;
  // Both start as the opposite of what is expected, so the test fails if the question never comes
  // up and the lambda does not run.
  bool onlineChecked = true;
  bool offlineChecked = false;
  m_ui.whileShown = [&] {
    onlineChecked = Act(ID_ONLINE)->isChecked();
    offlineChecked = Act(ID_OFFLINE)->isChecked();
  };
  // Queued before the trigger, since the answer is taken while the command is still running.
  // Cancel gives up opening the port, and the application stays offline.
  m_ui.answers.push_back(QMessageBox::Cancel);
  Act(ID_ONLINE)->trigger();  // a click flips a checkable action before the command runs
  ASSERT_EQ(m_ui.shown.size(), 1u);
  EXPECT_FALSE(onlineChecked);
  EXPECT_TRUE(offlineChecked);
  EXPECT_FALSE(Act(ID_ONLINE)->isChecked());
  EXPECT_TRUE(Act(ID_OFFLINE)->isChecked());
}

TEST_F(MainFrameTest, TitleFollowsOnlineEndOfProtocolAndOffline) {
  Start();
  // The driver does the step that empties the monitor after the end of a protocol. Without it, the
  // pending new document would still be waiting after Settle.
  const std::unique_ptr<QtIdleDriver> idle = MakeDesktopIdleDriver(*m_app, *m_frame);
  EXPECT_EQ(m_frame->windowTitle(), "Quorvix Monitor - Offline");
  Act(ID_ONLINE)->trigger();
  EXPECT_EQ(m_frame->windowTitle(), "Quorvix Monitor - Online");

  Receive("05,SAMPLE RUN\r\n");
  Receive("1,2,3\r\n");
  Receive("EOP\r\n");
  // The end line sets a mark and leaves the text alone; the emptying waits for an idle turn of the
  // event loop, which Settle brings about below.
  EXPECT_TRUE(m_app->IsNewDocPending());
  // A title set by hand, to prove that the idle step writes it anew. Without this, the earlier
  // "Online" title would pass the check below even if nothing had touched it.
  m_frame->setWindowTitle(QStringLiteral("stale"));
  Settle();
  EXPECT_FALSE(m_app->IsNewDocPending());
  EXPECT_EQ(m_app->GetDocument().GetLineCount(), 1) << "the monitor is emptied for the next protocol";
  EXPECT_EQ(m_frame->windowTitle(), "Quorvix Monitor - Online");
  EXPECT_TRUE(Act(ID_ONLINE)->isChecked());

  Receive("06,NEXT\r\n");
  Act(ID_OFFLINE)->trigger();
  EXPECT_EQ(m_frame->windowTitle(), "Quorvix Monitor - Offline");
  EXPECT_EQ(m_app->GetDocument().GetLineCount(), 2) << "going offline leaves the text visible";
}

TEST_F(MainFrameTest, DocumentPanesKeepTheirWidthsWhateverTheText) {
  Start();
  QLabel* file = m_frame->PaneLabel(1);
  // What the pane needs beside its text: frame and margin on both sides and 6 more. With a frame
  // of 1 and no margin that is 2 + 0 + 6 = 8. It must agree with what the frame adds, or the
  // widths compared below differ.
  const int margins = 2 * file->frameWidth() + 2 * file->margin() + 6;
  const std::array<int, 3> widths = CMainFrame::DocumentPaneWidths(file->fontMetrics(), margins);
  for (int pane = 1; pane <= 3; ++pane) {
    EXPECT_TRUE(PaneText(pane).isEmpty()) << "pane " << pane << " is empty at start";
    // Forty wide letters do not fit in a pane. A label sized by its text would grow here and push
    // the others along, so the width is compared after the text is set.
    m_app->Ui().SetStatusText(pane, std::string(40, 'W'));
    EXPECT_EQ(PaneText(pane), QString(40, QLatin1Char('W')));
    EXPECT_EQ(m_frame->PaneLabel(pane)->width(), widths[static_cast<std::size_t>(pane - 1)]) << "pane " << pane;
  }
  // The longest file name is shown whole.
  EXPECT_GE(file->contentsRect().width(), file->fontMetrics().horizontalAdvance(QStringLiteral("05122413.TXT")));
  EXPECT_GE(file->contentsRect().width(), file->fontMetrics().horizontalAdvance(QStringLiteral("PPMMDDSS.TXT")));
  m_app->Ui().SetStatusText(2, "P:05");
  EXPECT_EQ(PaneText(2), "P:05");
  // The order along the bar: message, the three document panes, the three indicators.
  int lastRight = -1;
  // Each right edge must lie beyond the one before it, starting from -1. This checks the order
  // along the bar without tying the test to positions that depend on the font.
  for (int pane = 0; pane < CMainFrame::kPaneCount; ++pane) {
    QLabel* label = m_frame->PaneLabel(pane);
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->geometry().right(), lastRight) << "pane " << pane;
    lastRight = label->geometry().right();
  }
}

TEST_F(MainFrameTest, APaneIsDrawnWithTheNextPaintUnlessABurstHoldsUpTheEventLoop) {
  Start();
  // A hidden window is not painted, so the frame is shown and its first paints are let through
  // before the counter is attached. The counts below then belong to the texts set by the test.
  m_frame->show();
  Settle();
  QLabel* field = m_frame->PaneLabel(3);
  PaintCounter counter(field);
  const int barHeight = m_frame->statusBar()->height();

  // A line that comes alone: the pane is drawn when the event loop comes round, with the rest
  // of the window, and the bar keeps its layout.
  m_app->Ui().SetStatusText(3, "S:001");
  EXPECT_EQ(counter.paints, 0) << "not drawn while the line is being handled";
  Settle();
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(m_frame->statusBar()->height(), barHeight);

  // A burst that keeps the event loop busy for longer than a frame: drawn at once, and then
  // not more often than once a frame.
  counter.paints = 0;
  m_app->Ui().SetStatusText(3, "S:002");
  const auto start = std::chrono::steady_clock::now();
  // Keeps the thread busy without returning to the event loop, as a burst of lines does. After 25
  // ms the pane is overdue, so the next text is drawn at once. Letting events through here would
  // draw S:002 and upset the count.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(25)) {
  }
  m_app->Ui().SetStatusText(3, "S:003");
  EXPECT_EQ(counter.paints, 1) << "drawn at once in the middle of the burst";
  // Comes directly after a drawing, within the same frame, so it is not drawn yet and the count
  // stays at 1. The text is not lost: Settle lets the loop come round, and the pane ends with
  // S:004.
  m_app->Ui().SetStatusText(3, "S:004");
  EXPECT_EQ(counter.paints, 1);
  Settle();
  EXPECT_EQ(PaneText(3), "S:004");
}

TEST(MainFramePaneWidths, FollowTheFontInTheOldProportions) {
  // From small to large print, because the rule is about proportions: a fixed width in pixels
  // could pass at one size and fail at another.
  for (const int points : {7, 9, 12, 20}) {
    QFont font = QApplication::font();
    font.setPointSize(points);
    const QFontMetrics metrics(font);
    const std::array<int, 3> widths = CMainFrame::DocumentPaneWidths(metrics, 8);
    EXPECT_GE(widths[0], metrics.horizontalAdvance(QStringLiteral("PPMMDDSS.TXT")) + 8) << points;
    EXPECT_GE(widths[0], metrics.horizontalAdvance(QStringLiteral("RECOVER.TXT")) + 8) << points;
    EXPECT_GE(widths[1], metrics.horizontalAdvance(QStringLiteral("P:05")) + 8) << points;
    EXPECT_GE(widths[2], metrics.horizontalAdvance(QStringLiteral("S:001")) + 8) << points;
    // 90 : 30 : 40, give or take the rounding (or the room a pane's own text needs).
    EXPECT_NEAR(widths[1], std::max(widths[0] / 3.0, metrics.horizontalAdvance(QStringLiteral("P:00")) + 8.0), 1.0);
    // 40 of 90 is 4/9, as 30 of 90 is 1/3: a first pane 108 wide gives 48 here and 36 for the pane
    // before. When the pane's own text with its 8 needs more, that need is taken instead.
    EXPECT_NEAR(widths[2], std::max(widths[0] * 4 / 9.0, metrics.horizontalAdvance(QStringLiteral("S:000")) + 8.0), 1.0);
  }
  QFont small = QApplication::font();
  small.setPointSize(7);
  QFont large = small;
  large.setPointSize(20);
  EXPECT_GT(CMainFrame::DocumentPaneWidths(QFontMetrics(large), 8)[0],
            CMainFrame::DocumentPaneWidths(QFontMetrics(small), 8)[0]);
}

// The window opens as wide as its prompts need (WholePromptsTest), but never wider than the
// screen's room for it.
TEST_F(MainFrameTest, TheWindowOpensNoWiderThanTheScreen) {
  Start();
  Settle();
  const QRect room = m_frame->screen()->availableGeometry();
  // On a wide screen the window is not limited by the room it has, and the check below would prove
  // nothing.
  if (room.width() >= 1100) GTEST_SKIP() << "needs a screen narrower than the prompts need (offscreen: 800)";
  EXPECT_LE(m_frame->frameGeometry().width(), room.width());
  EXPECT_GE(m_frame->width(), 760);
  EXPECT_EQ(m_frame->height(), 520);
}

TEST_F(MainFrameTest, TheConnectionPaneShowsTheDeviceItsModeAndTheState) {
  // The profile holds index numbers, not the values themselves: Baud 2, Parity 1, Databits 0 and
  // Stopbits 0 read as 9600, E, 7 and 1 in the pane.
  WriteFileBytes(ProfilePath(), "[Devices]\nCOM1=/dev/ttyUSB0\n[COMSettings]\nBaud=2\nParity=1\nDatabits=0\nStopbits=0\n");
  Start();
  QLabel* pane = m_frame->PaneLabel(CMainFrame::kConnectionPane);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->objectName(), "paneConnection");
  EXPECT_EQ(pane->text(), "/dev/ttyUSB0 9600 7E1: offline");
  Act(ID_ONLINE)->trigger();
  EXPECT_EQ(pane->text(), "/dev/ttyUSB0 9600 7E1: online");
  // The loss is told to the application directly, so no real device has to go away. The pane must
  // then show a third state, neither online nor offline, until the reopening succeeds.
  m_app->OnDeviceLost();
  EXPECT_EQ(pane->text(), "/dev/ttyUSB0 9600 7E1: lost, retrying");
  EXPECT_TRUE(m_app->TryReopenDevice());
  EXPECT_EQ(pane->text(), "/dev/ttyUSB0 9600 7E1: online");
  Act(ID_OFFLINE)->trigger();
  EXPECT_EQ(pane->text(), "/dev/ttyUSB0 9600 7E1: offline");
  // After the COM settings change (here written to the profile and read again).
  m_app->EditSettings()->m_nBaud = 0;
  m_app->EditSettings()->m_nParity = 0;
  m_app->EditSettings()->m_nDataBits = 1;
  m_app->EditSettings()->m_nStopBits = 2;
  // The fields were set by hand, with no command to follow them up, so the mode is built and then
  // the pane updated by explicit calls, in this order. The indexes 0, 0, 1 and 2 read as 1200, N,
  // 8 and 2.
  m_app->BuildComMode();
  m_frame->UpdateConnectionPane();
  EXPECT_EQ(pane->text(), "/dev/ttyUSB0 1200 8N2: offline");
  // It comes after the other panes.
  for (int other = 0; other < CMainFrame::kConnectionPane; ++other) {
    EXPECT_GT(pane->geometry().left(), m_frame->PaneLabel(other)->geometry().left()) << other;
  }
}

// The COM settings chosen in the dialog are in the pane as soon as OK closes it.
TEST_F(MainFrameTest, TheConnectionPaneShowsTheSettingsTheComSettingsCommandChose) {
  WriteFileBytes(ProfilePath(), "[Devices]\nCOM1=/dev/ttyUSB0\n[COMSettings]\nBaud=2\nParity=1\nDatabits=0\nStopbits=0\n");
  Start("/admin");  // the command of an administrator
  QLabel* pane = m_frame->PaneLabel(CMainFrame::kConnectionPane);
  ASSERT_EQ(pane->text(), "/dev/ttyUSB0 9600 7E1: offline");
  bool driven = false;
  QTimer drive;  // goes with the test, should the dialog never open
  drive.setSingleShot(true);
  QObject::connect(&drive, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // An ASSERT in a lambda returns from the lambda, not from the test. That is why driven is set
    // after it and checked once the command has returned.
    ASSERT_NE(dlg, nullptr);
    driven = true;
    const auto click = [&](const char* id) {
      // The dialog's buttons are found by object name, which for these is the control's number
      // written as text.
      auto* button = dlg->findChild<QAbstractButton*>(QString::fromLatin1(id));
      ASSERT_NE(button, nullptr) << id;
      button->click();
    };
    click("1016");  // COM2
    auto* device = dlg->findChild<QComboBox*>(QStringLiteral("device"));
    ASSERT_NE(device, nullptr);
    // Typed in rather than picked from the list, so the test does not depend on which devices the
    // machine has.
    device->setEditText(QStringLiteral("/dev/ttyACM3"));
    click("1003");  // 1200
    click("1006");  // no parity
    click("1014");  // 8 data bits
    click("1012");  // 2 stop bits
    click("1");     // OK
    // Should OK have refused the entries, the dialog is closed here. Otherwise the trigger that
    // opened it would not return and the test would hang.
    if (dlg->isVisible()) dlg->reject();
  });
  // Armed before the command: a timer of 0 fires once an event loop runs, and the next one to run
  // is that of the modal dialog.
  drive.start(0);
  Act(ID_COM_SETTINGS)->trigger();
  EXPECT_TRUE(driven);
  EXPECT_EQ(pane->text().toStdString(), "/dev/ttyACM3 1200 8N2: offline");
}

TEST_F(MainFrameTest, ContextHelpModeChangesTheMessagePane) {
  Start();
  m_frame->OnCommand(ID_CONTEXT_HELP);
  EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
  EXPECT_EQ(PaneText(CMainFrame::kMessagePane), "Select an object on which to get Help");
  // The mode is ended through Qt and not through a command of the frame, so the frame has to
  // notice the end by itself to bring the usual hint back.
  QWhatsThis::leaveWhatsThisMode();
  EXPECT_EQ(PaneText(CMainFrame::kMessagePane), "For Help, press F1");
  EXPECT_FALSE(Act(ID_ONLINE)->whatsThis().isEmpty());
  EXPECT_FALSE(m_frame->View()->whatsThis().isEmpty());
}

TEST_F(MainFrameTest, AcceleratorTableReachesItsCommands) {
  Start();
  // Several commands have two keys, such as Ctrl+Z and Alt+Backspace for undo. So the check asks
  // whether an action's keys contain the one listed, not whether they equal it.
  const std::pair<const char*, int> keys[] = {
      {"Ctrl+N", ID_FILE_NEW},       {"Ctrl+O", ID_FILE_OPEN},       {"Ctrl+S", ID_FILE_SAVE},
      {"Ctrl+Z", ID_EDIT_UNDO},      {"Ctrl+X", ID_EDIT_CUT},        {"Ctrl+C", ID_EDIT_COPY},
      {"Ctrl+V", ID_EDIT_PASTE},     {"Alt+Backspace", ID_EDIT_UNDO}, {"Shift+Del", ID_EDIT_CUT},
      {"Ctrl+Ins", ID_EDIT_COPY},    {"Shift+Ins", ID_EDIT_PASTE},   {"F6", ID_NEXT_PANE},
      {"Shift+F6", ID_PREV_PANE},    {"Shift+F1", ID_CONTEXT_HELP},  {"F1", ID_HELP},
  };
  for (const auto& [key, id] : keys) {
    ASSERT_NE(Act(id), nullptr) << key;
    EXPECT_TRUE(Act(id)->shortcuts().contains(QKeySequence(QString::fromLatin1(key)))) << key;
  }
  // These commands have their keys, but their actions are disabled, so pressing the keys does
  // nothing.
  for (const int dead : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_NEXT_PANE, ID_PREV_PANE}) {
    EXPECT_FALSE(Act(dead)->isEnabled()) << dead;
  }
}

TEST_F(MainFrameTest, NewDocumentClearsTheMonitorOnlyWhileOffline) {
  Start();
  // Text that arrives offline is shown as well: one line and the empty one behind it count 2.
  // Clearing goes back to 1, the count of an empty document.
  Receive("05,OFFLINE TEXT\r\n");
  ASSERT_EQ(m_app->GetDocument().GetLineCount(), 2);
  m_frame->OnCommand(ID_FILE_NEW);
  EXPECT_EQ(m_app->GetDocument().GetLineCount(), 1);

  m_frame->OnCommand(ID_ONLINE);
  Receive("05,RUNNING\r\n");
  EXPECT_FALSE(Act(ID_FILE_NEW)->isEnabled());
  // Calls the command directly, past the greyed item, to show that the command itself refuses
  // while online and does not rely on the menu to keep it from being called.
  m_frame->OnCommand(ID_FILE_NEW);
  EXPECT_EQ(m_app->GetDocument().GetLineCount(), 2) << "the running protocol is not cut short";
}

TEST_F(MainFrameTest, WhereAreMyFilesShowsTheDataDirectory) {
  Start();
  m_frame->OnCommand(ID_WHERE_FILES);
  ASSERT_EQ(m_ui.shown.size(), 1u);
  const auto& box = m_ui.shown[0];
  EXPECT_EQ(box.caption, "Quorvix Windows Application");
  // The line end is part of the comparison, so a longer path that merely begins with the data
  // directory would not pass.
  EXPECT_TRUE(box.text.startsWith(QStringLiteral("The data directory is: ") + QString::fromStdString(HomeDir()) +
                                  QLatin1Char('\n')))
      << box.text.toStdString();
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// File > Audit trail opens the viewer over the data directory's journal, online as offline.
TEST_F(MainFrameTest, TheAuditTrailItemOpensTheViewerOverTheDataDirectory) {
  Start();
  m_frame->OnCommand(ID_ONLINE);
  ASSERT_TRUE(m_app->IsOnline());
  // Two entries with known times, written to the data directory before the viewer opens. They fix
  // what it must show: 2 rows, and a status line that names 2 entries on 2026-12-25.
  audittest::Journal journal;
  journal.Add("start", "{}", "2026-12-25T08:00:00.000Z", "2026-12-25T09:00:00.000+01:00");
  journal.Add("online", "{}", "2026-12-25T08:00:01.000Z", "2026-12-25T09:00:01.000+01:00");
  journal.WriteTo(m_app->Settings().m_strDataDir);
  QString caption, status;
  int rows = -1;
  QTimer drive;  // goes with the test, should the dialog never open
  drive.setSingleShot(true);
  QObject::connect(&drive, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<CAuditDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->objectName(), "auditDlg");
    caption = dlg->windowTitle();
    QElapsedTimer waited;
    waited.start();
    // The journal may still be loading when the timer fires, so events are let through until the
    // dialog says it is done, for 10 seconds at most. The sleep keeps the wait from taking a whole
    // processor.
    while (!dlg->IsLoaded() && waited.elapsed() < 10000) {
      QThread::msleep(1);
      QApplication::processEvents();
    }
    status = dlg->findChild<QLabel*>(QStringLiteral("auditStatus"))->text();
    rows = dlg->findChild<QAbstractItemView*>(QStringLiteral("auditList"))->model()->rowCount();
    dlg->reject();
  });
  drive.start(0);
  Act(ID_AUDIT_TRAIL)->trigger();
  EXPECT_EQ(caption, "Audit trail");
  EXPECT_EQ(status, "The audit trail is whole: 2 entries on 2026-12-25");
  EXPECT_EQ(rows, 2);
}

TEST_F(MainFrameTest, AboutBoxShowsNameVersionAndOkCentredOverTheFrame) {
  Start();
  QString caption, version, product;
  bool okHasFocus = false;
  QPoint centreOffset;
  // Runs inside the About box's own event loop. What the test compares is copied into locals here,
  // because the box is closed by the click at the end, before the command returns.
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    caption = about->windowTitle();
    version = about->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text();
    product = about->findChild<QLabel*>(QStringLiteral("aboutProduct"))->text();
    // hasFocus is true just in an active window, and a test platform may not activate one.
    // focusWidget names the button that would get the focus then, so either answer is accepted.
    okHasFocus = about->OkButton()->hasFocus() || about->focusWidget() == static_cast<QWidget*>(about->OkButton());
    centreOffset = about->frameGeometry().center() - m_frame->frameGeometry().center();
    about->OkButton()->click();
  });
  m_frame->OnCommand(ID_APP_ABOUT);
  EXPECT_EQ(caption, "About Quorvix");
  EXPECT_EQ(version, "Quorvix Version 1.0");
  // 0xDF is the letter sharp s, given by its code so that the comparison does not depend on how
  // the source file is encoded.
  EXPECT_EQ(product, QString(QChar(0xDF)) + QStringLiteral("-Counter Monitor"));
  EXPECT_TRUE(okHasFocus);
  // One pixel is allowed in each direction, since centring an odd size over an even one has to
  // round.
  EXPECT_LE(std::abs(centreOffset.x()), 1);
  EXPECT_LE(std::abs(centreOffset.y()), 1);
}

TEST_F(MainFrameTest, HelpCommandsOpenTheirPages) {
  Start();
  // Two commands lead to index.html with using.html between them, so the last one also shows that
  // an open help window goes back to another page.
  const std::pair<int, const char*> pages[] = {
      {ID_HELP_INDEX, "index.html"}, {ID_HELP_USING, "using.html"}, {ID_HELP, "index.html"}};
  for (const auto& [id, page] : pages) {
    m_frame->OnCommand(id);
    ASSERT_NE(m_frame->Help(), nullptr);
    EXPECT_TRUE(m_frame->Help()->isVisible());
    EXPECT_EQ(m_frame->Help()->Browser()->source().fileName().toStdString(), page);
    EXPECT_FALSE(m_frame->Help()->Browser()->toPlainText().isEmpty()) << page;
  }
}

// The help's list of the menus names every item the menus hold, and its links lead to pages
// the help has.
TEST_F(MainFrameTest, TheHelpNamesEveryMenuItemAndItsLinksLeadToItsPages) {
  Start();
  m_frame->ShowHelp(QStringLiteral("commands.html"));
  ASSERT_NE(m_frame->Help(), nullptr);
  const QString listed = m_frame->Help()->Browser()->toPlainText();
  for (QAction* title : m_frame->menuBar()->actions()) {
    ASSERT_NE(title->menu(), nullptr);
    for (const QAction* item : title->menu()->actions()) {
      if (item->isSeparator()) continue;
      // The menu text carries the & of its underlined letter, which the help page does not:
      // "O&ffline" is looked for as "Offline".
      const QString name = QString(item->text()).remove(QLatin1Char('&'));
      EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    }
  }
  const QDir pages(HelpWindow::HelpFolder());
  // Takes the link's target up to the closing quote or a #, so "commands.html#file" gives
  // "commands.html". A link within its own page, such as "#top", does not match, as at least one
  // character must come before the #. Whatever matches is looked for as a file in the help folder.
  const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)"));
  for (const QString& page : pages.entryList({QStringLiteral("*.html")})) {
    QFile file(pages.filePath(page));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    for (QRegularExpressionMatchIterator it = link.globalMatch(html); it.hasNext();) {
      const QString target = it.next().captured(1);
      EXPECT_TRUE(pages.exists(target)) << page.toStdString() << " -> " << target.toStdString();
    }
  }
}

TEST_F(MainFrameTest, TheHelpWindowOpensCentredOverTheFrameAndFitsOnTheScreen) {
  Start();
  const QRect room = m_frame->screen()->availableGeometry();
  struct Case {
    const char* name;
    QRect frame;
  };
  // The first frame leaves room around it for a window centred over it. Of the second, about 200
  // by 150 of its 600 by 400 pixels lie on the screen, so a window centred there would stick out
  // and has to be moved.
  const Case cases[] = {
      {"in the middle", QRect(room.center() - QPoint(300, 200), QSize(600, 400))},
      {"near the bottom right", QRect(room.bottomRight() - QPoint(200, 150), QSize(600, 400))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_frame->setGeometry(c.frame);
    HelpWindow help(m_frame.get());  // as the frame makes it
    help.ShowPage(QStringLiteral("index.html"));
    const QRect placed = help.frameGeometry();
    EXPECT_TRUE(room.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                       << placed.height();
    // Works out where exact centring would put a window of this size. If that place is on the
    // screen, the help must be near it, within 20 pixels across and 40 down; if not, it must be
    // somewhere else and, by the check above, wholly on the screen.
    QRect centred(QPoint(0, 0), placed.size());
    centred.moveCenter(m_frame->frameGeometry().center());
    if (room.contains(centred)) {
      EXPECT_LE(std::abs(placed.center().x() - centred.center().x()), 20) << "centred over the frame";
      EXPECT_LE(std::abs(placed.center().y() - centred.center().y()), 40) << "centred over the frame";
    } else {
      EXPECT_NE(placed, centred) << "moved onto the screen";
    }
  }
}

TEST(ApplicationIdentity, NoDisplayNameIsAddedToTheTitles) {
  SetApplicationIdentity();
  EXPECT_EQ(QApplication::applicationName(), "quorvix");
  EXPECT_EQ(QApplication::applicationVersion(), QUORVIX_VERSION);
  // Unset, the display name falls back to the application name: Qt then adds nothing to the
  // window titles, which read as the program sets them.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QApplication::applicationName());
}

TEST_F(MainFrameTest, ViewMenuShowsAndHidesTheBars) {
  Start();
  EXPECT_TRUE(Act(ID_VIEW_TOOLBAR)->isChecked());
  m_frame->OnCommand(ID_VIEW_TOOLBAR);
  // isHidden tells whether the bar itself was hidden, whatever the state of the window around it.
  EXPECT_TRUE(m_frame->ToolBar()->isHidden());
  EXPECT_FALSE(Act(ID_VIEW_TOOLBAR)->isChecked());
  m_frame->OnCommand(ID_VIEW_STATUS_BAR);
  EXPECT_TRUE(m_frame->statusBar()->isHidden());
  EXPECT_FALSE(Act(ID_VIEW_STATUS_BAR)->isChecked());
  m_frame->OnCommand(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(m_frame->ToolBar()->isHidden());
  EXPECT_TRUE(Act(ID_VIEW_TOOLBAR)->isChecked());
}

TEST_F(MainFrameTest, CloseWhileOfflineAsksNothingAndWritesTheProfile) {
  Start();
  // The profile must not exist yet, or finding it after the close would not show that the close
  // wrote it.
  ASSERT_FALSE(FileExists(ProfilePath()));
  EXPECT_TRUE(m_frame->close());
  EXPECT_TRUE(m_ui.shown.empty());
  EXPECT_TRUE(FileExists(ProfilePath()));
}

TEST_F(MainFrameTest, CloseWhileOnlineAsksAndNoKeepsItRunning) {
  struct Case {
    QMessageBox::StandardButton answer;
    bool closes;
  };
  for (const Case c : {Case{QMessageBox::No, false}, Case{QMessageBox::Yes, true}}) {
    TearDown();
    // Removes what the round before wrote on closing, so that the file found below comes from this
    // round's close.
    static_cast<void>(m_files.Remove(ProfilePath()));
    Start();
    m_frame->OnCommand(ID_ONLINE);
    m_ui.answers.push_back(c.answer);
    // close() gives false when the frame turns the request down, which is what a No must lead to;
    // the frame then stays visible.
    EXPECT_EQ(m_frame->close(), c.closes);
    ASSERT_EQ(m_ui.shown.size(), 1u);
    EXPECT_EQ(m_ui.shown[0].text, "Quorvix Monitor is still online. Do you really want to quit?");
    EXPECT_EQ(m_ui.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(m_ui.shown[0].caption, "Quorvix Windows Application");
    EXPECT_TRUE(FileExists(ProfilePath())) << "the profile is written before the question";
    EXPECT_EQ(m_frame->isVisible(), !c.closes);
    EXPECT_TRUE(m_app->IsOnline()) << "the exit step closes the port, not the close";
  }
}

TEST_F(MainFrameTest, SessionEndWhileOnlineAsksOnceAndClosesThePortOnYes) {
  Start();
  m_frame->OnCommand(ID_ONLINE);
  m_ui.answers = {QMessageBox::No};
  // The end of the session is asked about with a text of its own, different from that of a plain
  // close. No refuses the end and leaves the port open.
  EXPECT_FALSE(m_frame->OnQueryEndSession());
  EXPECT_TRUE(m_serial.IsOpen());
  ASSERT_EQ(m_ui.shown.size(), 1u);
  EXPECT_EQ(m_ui.shown[0].text, "Quorvix is still connected. Do you really want to quit?");
  EXPECT_EQ(m_ui.shown[0].caption, "Quorvix Windows Application");
  EXPECT_EQ(m_ui.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(m_ui.shown[0].icon, QMessageBox::Question);

  m_ui.answers = {QMessageBox::Yes};
  EXPECT_TRUE(m_frame->OnQueryEndSession());
  EXPECT_FALSE(m_serial.IsOpen());
  EXPECT_TRUE(m_frame->close()) << "the session's close does not ask a second time";
  // Two boxes in all, the No and the Yes above. After the Yes the port is closed, and the close
  // that follows adds no question.
  EXPECT_EQ(m_ui.shown.size(), 2u);
}

TEST_F(MainFrameTest, SessionEndWhileOfflineAsksNothing) {
  Start();
  // With no connection to lose, the session may end at once: the answer is true and no box is
  // shown.
  EXPECT_TRUE(m_frame->OnQueryEndSession());
  EXPECT_TRUE(m_ui.shown.empty());
}

}  // namespace

// The frame as it opens on a screen of 1280 x 1024: the message pane shows every text a menu
// item puts there whole, beside the connection pane of a long device path.
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "app/CommandIds.h"
#include "dialogs/AppLook.h"
#include "frame/Resources.h"

namespace {

// The device path the README recommends: stable across replugging, and long.
constexpr const char* kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

class WholePromptsTest : public DesktopFixture {
 protected:
  // Every message the menus' items show while highlighted, walked through with the keys.
  std::vector<QString> MessagesOfEveryItem() {
    std::vector<QString> messages;
    for (QAction* title : m_frame->menuBar()->actions()) {
      QMenu* menu = title->menu();
      if (menu == nullptr) continue;
      m_frame->menuBar()->setActiveAction(title);
      EXPECT_TRUE(menu->isVisible()) << menu->title().toStdString();
      int items = 0;
      for (const QAction* action : menu->actions()) items += action->isSeparator() ? 0 : 1;
      for (int step = 0; step < items; ++step) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(menu, &down);
        messages.push_back(m_frame->statusBar()->currentMessage());
      }
      menu->hide();
    }
    m_frame->statusBar()->clearMessage();
    return messages;
  }
};

TEST_F(WholePromptsTest, EveryPromptIsWholeAtTheDefaultSizeBesideALongDevicePath) {
  struct Case {
    const char* commandLine;
    bool online;
  };
  const Case cases[] = {{"", false}, {"", true}, {"/ADMIN", false}, {"/ADMIN", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("command line '") + c.commandLine + "' online " + (c.online ? "yes" : "no"));
    TearDown();
    WriteFileBytes(ProfilePath(), std::string("[Devices]\nCOM1=") + kById + "\n");
    Start(c.commandLine);
    if (c.online) m_frame->OnCommand(ID_ONLINE);
    Settle();
    ASSERT_EQ(m_app->IsOnline() != 0, c.online);
    EXPECT_LE(m_frame->frameGeometry().width(), m_frame->screen()->availableGeometry().width());

    // The bar draws its message from 6 pixels in to 2 short of the first pane on the right.
    QStatusBar* bar = m_frame->statusBar();
    const int room = m_frame->PaneLabel(CMainFrame::kFilePane)->geometry().left() - 2 - 6;
    const QFontMetrics metrics(bar->font());
    const std::vector<QString> messages = MessagesOfEveryItem();
    for (const QString& message : messages) {
      EXPECT_LE(metrics.horizontalAdvance(message), room) << message.toStdString();
    }
    // Each item was reached, the greyed ones with their reasons.
    for (QAction* title : m_frame->menuBar()->actions()) {
      for (const QAction* item : title->menu()->actions()) {
        if (item->isSeparator()) continue;
        EXPECT_NE(std::find(messages.begin(), messages.end(), item->statusTip()), messages.end())
            << item->text().toStdString();
        if (!item->isEnabled()) {
          EXPECT_TRUE(item->statusTip().endsWith(QStringLiteral(" to change this"))) << item->text().toStdString();
        }
      }
    }

    // The device path is cut in its middle; the mode and the state stay, and the tool tip has
    // it all.
    QLabel* connection = m_frame->PaneLabel(CMainFrame::kConnectionPane);
    const QString whole = QString::fromLatin1(kById) + QStringLiteral(" 9600 7E1: ") +
                          (c.online ? QStringLiteral("online") : QStringLiteral("offline"));
    const QString shown = connection->text();
    EXPECT_NE(shown, whole);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/dev/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(whole.right(whole.size() - whole.indexOf(QStringLiteral("-port0")))))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(connection->fontMetrics().horizontalAdvance(shown), connection->contentsRect().width());
    EXPECT_TRUE(connection->toolTip().startsWith(whole + QLatin1Char('\n'))) << connection->toolTip().toStdString();
    EXPECT_EQ(connection->geometry().right(), connection->geometry().left() + connection->width() - 1);
  }
}

// A usual device is shown whole, and the pane keeps its width whatever the state.
TEST_F(WholePromptsTest, AUsualDeviceIsShownWholeInEveryState) {
  WriteFileBytes(ProfilePath(), "[Devices]\nCOM1=/dev/ttyUSB0\n");
  Start();
  QLabel* connection = m_frame->PaneLabel(CMainFrame::kConnectionPane);
  const int width = connection->width();
  EXPECT_EQ(connection->text(), "/dev/ttyUSB0 9600 7E1: offline");
  m_frame->OnCommand(ID_ONLINE);
  m_app->OnDeviceLost();
  EXPECT_EQ(connection->text(), "/dev/ttyUSB0 9600 7E1: lost, retrying");
  EXPECT_EQ(connection->width(), width);
  EXPECT_EQ(connection->toolTip(), "/dev/ttyUSB0 9600 7E1: lost, retrying\nThe serial device, its mode and the connection");
}

}  // namespace

int main(int argc, char** argv) {
  // A screen of its own size, whatever the platform the tests were given.
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUORVIX_TEST_SCREEN);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  InitQuorvixResources();
  ApplyDialogColours(application);
  return RUN_ALL_TESTS();
}

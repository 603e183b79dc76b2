/*
 * Checks how the core's message boxes, window title, status panes and fault notice come out in Qt
 * widgets. The box tests go through a subclass that overrides Exec, records the finished
 * QMessageBox and returns a chosen button, so no box waits for a user. The frame tests call
 * Start() first and then work on the fixture's frame, partly detaching and reattaching it with
 * SetFrame to see that what was set in between is kept. Both groups also pass text that looks like
 * HTML and require its literal characters.
 */
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include <string>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "platform/UserInterface.h"

namespace {

// What a message box of the core looks like and how each of its buttons answers.
struct BoxCase {
  MsgButtons buttons;
  MsgIcon icon;
  QMessageBox::StandardButtons shown;
  QMessageBox::Icon shownIcon;
  QMessageBox::StandardButton defaultButton;
  // Equals defaultButton where the box has a single button, since Escape then has nothing else to
  // choose.
  QMessageBox::StandardButton escapeButton;
};
// With two buttons the default is the affirmative one and Escape the negative one: kYesNo gives
// Yes and No. kOk has two rows so that both the warning and the information icon are covered.
const BoxCase kBoxes[] = {
    {MsgButtons::kOk, MsgIcon::kExclamation, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok},
    {MsgButtons::kOkCancel, MsgIcon::kStop, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Critical,
     QMessageBox::Ok, QMessageBox::Cancel},
    {MsgButtons::kRetryCancel, MsgIcon::kNone, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::NoIcon,
     QMessageBox::Retry, QMessageBox::Cancel},
    {MsgButtons::kYesNo, MsgIcon::kQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question,
     QMessageBox::Yes, QMessageBox::No},
    {MsgButtons::kOk, MsgIcon::kInformation, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok,
     QMessageBox::Ok},
};

// Looks at the box as the user would see it and presses one of its buttons.
class LookingUserInterface final : public QtUserInterface {
 public:
  QString caption, text, informative;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
  QColor background, textColour;
  Qt::TextFormat textFormat = Qt::AutoText, informativeFormat = Qt::AutoText;
  QMessageBox::StandardButton press = QMessageBox::NoButton;  // NoButton: Escape

 protected:
  // Takes the place of the modal loop. Everything is copied into members, so the tests can read it
  // after MessageBox has returned without holding on to the box.
  int Exec(QMessageBox& box) override {
    // The box is never shown here, so polishing has to be requested before the palette is read;
    // otherwise the colours could be those from before styling.
    box.ensurePolished();  // as on the screen
    caption = box.windowTitle();
    text = box.text();
    informative = box.informativeText();
    icon = box.icon();
    buttons = box.standardButtons();
    defaultButton = box.standardButton(box.defaultButton());
    // standardButton() yields NoButton for a button that is not a standard one, so a box with a
    // wrong or missing escape button fails the comparison.
    escapeButton = box.standardButton(qobject_cast<QAbstractButton*>(box.escapeButton()));
    background = box.palette().color(QPalette::Window);
    textColour = box.palette().color(QPalette::WindowText);
    // These are the object names Qt itself gives the labels inside a QMessageBox. A label that is
    // not found is recorded as AutoText, so a check for PlainText fails instead of passing
    // unnoticed.
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto* more = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    textFormat = label != nullptr ? label->textFormat() : Qt::AutoText;
    informativeFormat = more != nullptr ? more->textFormat() : Qt::AutoText;
    // Relies on escapeButton having been recorded above. With kYesNo and no press set, it returns
    // No, which the caller must turn into kNo.
    return press == QMessageBox::NoButton ? escapeButton : press;
  }
};

TEST(QtUserInterfaceTest, MessageBoxesCarryTheCaptionButtonsAndIcon) {
  for (const BoxCase& c : kBoxes) {
    // A fresh object for each row keeps values recorded for one box from satisfying the checks of
    // the next.
    LookingUserInterface ui;
    static_cast<void>(ui.MessageBox("COM port could not be closed properly", c.buttons, c.icon));
    EXPECT_EQ(ui.caption, "Quorvix Windows Application");
    EXPECT_EQ(ui.text, "COM port could not be closed properly");
    EXPECT_EQ(ui.buttons, c.shown);
    EXPECT_EQ(ui.icon, c.shownIcon);
    EXPECT_EQ(ui.defaultButton, c.defaultButton);
    EXPECT_EQ(ui.escapeButton, c.escapeButton);
    EXPECT_EQ(ui.background, QColor(192, 192, 192)) << "light grey";
    EXPECT_EQ(ui.textColour, QColor(0, 0, 0));
  }
}

TEST(QtUserInterfaceTest, EachButtonGivesItsAnswer) {
  const struct {
    MsgButtons buttons;
    QMessageBox::StandardButton press;
    MsgAnswer answer;
  } cases[] = {
      {MsgButtons::kYesNo, QMessageBox::Yes, MsgAnswer::kYes},
      {MsgButtons::kYesNo, QMessageBox::No, MsgAnswer::kNo},
      {MsgButtons::kYesNo, QMessageBox::NoButton, MsgAnswer::kNo},
      {MsgButtons::kRetryCancel, QMessageBox::Retry, MsgAnswer::kRetry},
      {MsgButtons::kRetryCancel, QMessageBox::NoButton, MsgAnswer::kCancel},
      {MsgButtons::kOkCancel, QMessageBox::Ok, MsgAnswer::kOk},
      {MsgButtons::kOkCancel, QMessageBox::Cancel, MsgAnswer::kCancel},
      {MsgButtons::kOk, QMessageBox::NoButton, MsgAnswer::kOk},
  };
  for (const auto& c : cases) {
    LookingUserInterface ui;
    ui.press = c.press;
    // The pressed button is printed as a number to tell the rows apart on failure; the Escape rows
    // print 0.
    EXPECT_EQ(ui.MessageBox("?", c.buttons, MsgIcon::kQuestion), c.answer) << static_cast<int>(c.press);
  }
}

TEST(QtUserInterfaceTest, DetailsAreTheInformativeTextAndTheMessageStaysAsItIs) {
  LookingUserInterface ui;
  const std::string message =
      "COM port could not be initialized. Close or disconnect other apps addressing this COM port and try again";
  static_cast<void>(ui.MessageBoxWithDetails(message, "Device: /dev/ttyUSB0\nReason: it does not exist.",
                                             MsgButtons::kRetryCancel, MsgIcon::kNone));
  EXPECT_EQ(ui.text.toStdString(), message);
  EXPECT_EQ(ui.informative, "Device: /dev/ttyUSB0\nReason: it does not exist.");
  EXPECT_EQ(ui.buttons, QMessageBox::Retry | QMessageBox::Cancel);
  // Reuses the same object on purpose: Exec overwrites informative, so an empty value shows that
  // the details of the first box do not linger in the second.
  static_cast<void>(ui.MessageBox(message, MsgButtons::kRetryCancel, MsgIcon::kNone));
  EXPECT_TRUE(ui.informative.isEmpty());
}

TEST(QtUserInterfaceTest, TextThatIsNotUtf8IsShownAsLatin1) {
  LookingUserInterface ui;
  // The byte FC cannot occur in UTF-8, so the text has to be read as Latin-1, where that byte is
  // the character U+00FC.
  static_cast<void>(ui.MessageBox("The data directory is: /daten/m\xFCller/", MsgButtons::kOk, MsgIcon::kInformation));
  EXPECT_EQ(ui.text, QStringLiteral("The data directory is: /daten/m") + QChar(0xFC) + QStringLiteral("ller/"));
  // The counterpart: C3 BC is valid UTF-8 for the same U+00FC. Read as Latin-1 it would give two
  // characters, and the comparison would fail.
  static_cast<void>(ui.MessageBox("/daten/m\xC3\xBCller/", MsgButtons::kOk, MsgIcon::kInformation));
  EXPECT_EQ(ui.text, QStringLiteral("/daten/m") + QChar(0xFC) + QStringLiteral("ller/"));
}

class QtUserInterfaceFrameTest : public DesktopFixture {};

TEST_F(QtUserInterfaceFrameTest, TitleAndPanesSetBeforeTheFrameIsAttachedAreHandedOver) {
  Start();
  // Only the link is cut; m_frame still exists, so its old title can be checked while the new one
  // is waiting.
  m_ui.SetFrame(nullptr);
  m_ui.SetWindowTitle("Quorvix Monitor - Online");
  m_ui.SetStatusText(1, "960521A.TXT");
  m_ui.SetStatusText(3, "S:123");
  m_ui.SetStatusText(7, "ignored");
  EXPECT_EQ(m_frame->windowTitle(), "Quorvix Monitor - Offline");
  m_ui.SetFrame(m_frame.get());
  EXPECT_EQ(m_frame->windowTitle(), "Quorvix Monitor - Online");
  EXPECT_EQ(m_frame->PaneLabel(1)->text(), "960521A.TXT");
  // Pane 2 was never set, so the handover must leave it empty and not shift a neighbour's text
  // into it.
  EXPECT_EQ(m_frame->PaneLabel(2)->text(), "");
  EXPECT_EQ(m_frame->PaneLabel(3)->text(), "S:123");
}

TEST_F(QtUserInterfaceFrameTest, AFaultIsAWarningAtTheRightEndOfTheStatusBarWhileItLasts) {
  Start();
  QLabel* fault = m_frame->FaultLabel();
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->objectName(), "paneFault");
  // isVisibleTo asks whether the label would show if the frame did, so the result does not depend
  // on the frame being on screen.
  EXPECT_FALSE(fault->isVisibleTo(m_frame.get()));
  const std::string text =
      "Output error in /data/05/05052100.TXT: No space left on device; 3 lines waiting";
  m_ui.ShowFault(text, true);
  EXPECT_TRUE(fault->isVisibleTo(m_frame.get()));
  EXPECT_EQ(fault->text(), QStringLiteral("\u26A0 ") + QString::fromStdString(text));
  EXPECT_EQ(fault->toolTip(), QString::fromStdString(text));
  // Right of every other pane.
  for (QLabel* pane : {m_frame->PaneLabel(1), m_frame->PaneLabel(6)}) {
    // Both positions are mapped into the frame, because x() alone is relative to each label's own
    // parent.
    EXPECT_GT(fault->mapTo(m_frame.get(), QPoint(0, 0)).x(), pane->mapTo(m_frame.get(), QPoint(0, 0)).x());
  }
  // Cleared before detaching, so that the label being visible at the end can only come from the
  // fault reported without a frame.
  m_ui.ClearFault();
  EXPECT_FALSE(fault->isVisibleTo(m_frame.get()));
  m_ui.SetFrame(nullptr);
  m_ui.ShowFault("Profile /p/QUORVIX.INI cannot be written: Permission denied", true);
  m_ui.SetFrame(m_frame.get());
  EXPECT_TRUE(fault->isVisibleTo(m_frame.get())) << "handed over with the frame";
}

// A file name that looks like HTML: the message box and the fault pane with its tip show its
// characters.
const char kHtmlName[] = "/data/+5/<img src=x>05.TXT";

TEST(QtUserInterfaceTest, NamesInAMessageBoxAreShownAsTheirCharacters) {
  LookingUserInterface ui;
  const std::string text = std::string("Output error in ") + kHtmlName;
  static_cast<void>(ui.MessageBoxWithDetails(text, std::string("File: ") + kHtmlName + "\n<b>x</b>",
                                             MsgButtons::kOk, MsgIcon::kExclamation));
  EXPECT_EQ(ui.text.toStdString(), text);
  // With AutoText, Qt would guess from the tag in the name that the text is rich and swallow it.
  EXPECT_EQ(ui.textFormat, Qt::PlainText);
  // The informative text: what it shows are the characters.
  QTextDocument shown;
  // Either format is accepted, plain or escaped HTML, because the text is rendered and read back.
  // Unescaped, <b>x</b> would come back as x, and a bare newline as a space.
  if (ui.informativeFormat == Qt::PlainText) {
    shown.setPlainText(ui.informative);
  } else {
    shown.setHtml(ui.informative);
  }
  EXPECT_EQ(shown.toPlainText().toStdString(), std::string("File: ") + kHtmlName + "\n<b>x</b>");
}

TEST_F(QtUserInterfaceFrameTest, AFaultNamingAFileThatLooksLikeHtmlShowsItsCharacters) {
  Start();
  const std::string text = std::string("Output error in ") + kHtmlName + ": No space left on device";
  m_ui.ShowFault(text, true);
  QLabel* fault = m_frame->FaultLabel();
  EXPECT_EQ(fault->textFormat(), Qt::PlainText);
  EXPECT_EQ(fault->text(), QStringLiteral("\u26A0 ") + QString::fromStdString(text));
  QTextDocument tip;
  // A tooltip has no text format of its own and Qt guesses from its content, so the tip is
  // rendered as HTML and compared by the characters that result.
  tip.setHtml(fault->toolTip());
  EXPECT_EQ(tip.toPlainText(), QString::fromStdString(text)) << fault->toolTip().toStdString();
}

}  // namespace

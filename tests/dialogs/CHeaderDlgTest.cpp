/*
 * Checks the dialog that edits a header text and a line terminator for each of four output formats
 * through one shared edit box and one set of buttons. Switching the format has to put the current
 * text aside and load the other one, so the tests go back and forth and look at both. Text is
 * taken over when the edit box loses the focus and again at OK, and a text of more than 80
 * characters is refused at either point. Settings and profile change only at OK. The last tests
 * cover how characters are stored as bytes.
 */
#include "dialogs/CHeaderDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "DialogTestSupport.h"
#include "dialogs/DialogCommands.h"

namespace {

class HeaderDlgTest : public DialogTest {
 protected:
  HeaderDlgTest() {
    // One text and one terminator per format, in the order of the list. The texts all differ, so a
    // mix-up between formats shows; formats 2 and 3 share terminator 0.
    m_app.EditSettings()->m_szHeader = {"Plain head", "Excel\thead", "MC head", "MCD head"};
    m_app.EditSettings()->m_nTerminator = {1, 2, 0, 0};
  }
  void Run(const std::function<void(QDialog&)>& drive) {
    RunModal([this] { RunHeadersCommand(m_app, nullptr); }, drive);
  }
};

QLineEdit* Edit(QDialog& dlg) { return Child<QLineEdit>(dlg, "1038"); }

// The user picks a format: the edit box loses the focus to the list first.
void ChooseFormat(QDialog& dlg, int format) {
  // The focus has to go first, because leaving the box is what hands its text to the format still
  // chosen.
  LeaveEdit(dlg, "1038");
  QComboBox* combo = Child<QComboBox>(dlg, "1039");
  combo->setCurrentIndex(format);
  // Qt emits activated only for a choice by the user, not for setCurrentIndex, so it is sent by
  // hand.
  emit combo->activated(format);
}

void Type(QDialog& dlg, const QString& text) { Edit(dlg)->setText(text); }

// The terminator buttons by position: cr/lf, cr, none.
bool TermChecked(QDialog& dlg, int position) {
  // The ids run backwards: position 0 is button 1044. The position is also the stored value, so a
  // terminator of 1 is "cr".
  const char* ids[] = {"1044", "1043", "1042"};
  return Child<QRadioButton>(dlg, ids[position])->isChecked();
}

TEST_F(HeaderDlgTest, OpensOnPlainWhateverWasChosenLastTime) {
  // The first round ends on format 1, so the second would open there if the choice were
  // remembered.
  for (int round = 0; round < 2; ++round) {
    Run([&](QDialog& dlg) {
      EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Header"));
      EXPECT_EQ(Child<QComboBox>(dlg, "1039")->currentIndex(), 0);
      EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("Plain head"));
      EXPECT_TRUE(TermChecked(dlg, 1));
      ChooseFormat(dlg, 1);
      EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("Excel\thead"));
      EXPECT_TRUE(TermChecked(dlg, 2));
      Click(dlg, "2");
    });
  }
}

TEST_F(HeaderDlgTest, SwitchingFormatsKeepsEveryEditForOk) {
  Run([&](QDialog& dlg) {
    ChooseFormat(dlg, 1);
    Type(dlg, QStringLiteral("Excel new"));
    ChooseFormat(dlg, 0);
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("Plain head"));
    Type(dlg, QStringLiteral("Plain new"));
    ChooseFormat(dlg, 1);
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("Excel new"));
    // No LeaveEdit after this, so OK itself must take over what stands in the box.
    Type(dlg, QStringLiteral("Excel typed"));  // still being typed when OK is pressed
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_szHeader[0], "Plain new");
  EXPECT_EQ(m_app.Settings().m_szHeader[1], "Excel typed");
  EXPECT_EQ(m_app.Settings().m_szHeader[2], "MC head");
  EXPECT_EQ(m_app.Profile().GetString("Headers", "Head0", ""), "Plain new");
}

TEST_F(HeaderDlgTest, CancelDropsTheChangesOfEveryFormat) {
  const AppSettings before = m_app.Settings();
  Run([&](QDialog& dlg) {
    Type(dlg, QStringLiteral("Plain new"));
    ChooseFormat(dlg, 2);
    // Two formats are changed in three ways, by text, terminator and clearing, so that one Cancel
    // has to drop them all.
    Click(dlg, "1042");
    Type(dlg, QStringLiteral("MC new"));
    Click(dlg, "1040");
    Click(dlg, "2");
  });
  EXPECT_EQ(m_app.Settings().m_szHeader, before.m_szHeader);
  EXPECT_EQ(m_app.Settings().m_nTerminator, before.m_nTerminator);
  EXPECT_FALSE(FileExists(m_home / "QUORVIX.INI"));
}

TEST_F(HeaderDlgTest, TerminatorClickChangesOnlyTheChosenFormat) {
  Run([&](QDialog& dlg) {
    ChooseFormat(dlg, 2);
    // Format 2 starts at 0 and is set to 1. Format 0 already has 1, so the value to watch is that
    // of format 2 after coming back.
    EXPECT_TRUE(TermChecked(dlg, 0));
    Click(dlg, "1043");
    ChooseFormat(dlg, 0);
    EXPECT_TRUE(TermChecked(dlg, 1));
    ChooseFormat(dlg, 2);
    EXPECT_TRUE(TermChecked(dlg, 1));
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_nTerminator, (std::array<std::int16_t, 4>{1, 2, 1, 0}));
}

TEST_F(HeaderDlgTest, ClearStringEmptiesOnlyTheCurrentFormat) {
  Run([&](QDialog& dlg) {
    ChooseFormat(dlg, 1);
    Click(dlg, "1040");
    EXPECT_TRUE(Edit(dlg)->text().isEmpty());
    // Clearing the text leaves the terminator of the format as it was.
    EXPECT_TRUE(TermChecked(dlg, 2));
    // Abandoned at once: leaving for another format keeps it empty.
    ChooseFormat(dlg, 0);
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("Plain head"));
    ChooseFormat(dlg, 1);
    EXPECT_TRUE(Edit(dlg)->text().isEmpty());
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_szHeader[0], "Plain head");
  EXPECT_EQ(m_app.Settings().m_szHeader[1], "");
}

TEST_F(HeaderDlgTest, TabInAnEmptyBoxBecomesATabHeader) {
  m_app.EditSettings()->m_szHeader[0].clear();
  Run([&](QDialog& dlg) {
    Click(dlg, "1041");
    // The tab stands in the box at once, but the dialog's own copy has it only after the box is
    // left, as the next two lines show.
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("\t"));
    LeaveEdit(dlg, "1038");
    EXPECT_EQ(qobject_cast<CHeaderDlg*>(&dlg)->m_szHeader[0], "\t");
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_szHeader[0], "\t");
  // The profile holds the tab as "@", while the settings in memory hold the real character.
  EXPECT_EQ(m_app.Profile().GetString("Headers", "Head0", ""), "@");
}

TEST_F(HeaderDlgTest, TabReplacesTheSelection) {
  Run([&](QDialog& dlg) {
    Edit(dlg)->setSelection(0, 5);  // "Plain"
    Click(dlg, "1041");
    // The five characters of "Plain" give way to one tab; the blank before "head" stays.
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("\t head"));
    // Clicked with the mouse, the button takes the focus from the edit box first.
    Edit(dlg)->setSelection(2, 4);  // "head"
    // The button must still replace the selection that was there when the focus left, or the tab
    // would go in beside "head".
    LeaveEdit(dlg, "1038");
    Click(dlg, "1041");
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("\t \t"));
    // A selection that belonged to another format's text is not used.
    Edit(dlg)->setSelection(0, 1);
    ChooseFormat(dlg, 1);
    // Puts the cursor behind "Excel". The tab is inserted there and deletes nothing, although a
    // character was selected in the other format.
    Edit(dlg)->setCursorPosition(5);
    Click(dlg, "1041");
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral("Excel\t\thead"));
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_szHeader[0], "\t \t");
  EXPECT_EQ(m_app.Settings().m_szHeader[1], "Excel\t\thead");
}

TEST_F(HeaderDlgTest, EightyCharactersAreAcceptedEightyOneAreNot) {
  const QString eighty(80, QLatin1Char('h'));
  Run([&](QDialog& dlg) {
    auto& header = *qobject_cast<CHeaderDlg*>(&dlg);
    Type(dlg, eighty + QLatin1Char('!'));
    // Leaving with 81 characters shows the message, keeps the previous text in the dialog's copy
    // and selects the whole entry for correction.
    LeaveEdit(dlg, "1038");
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_EQ(m_ui.messages[0].text, "Please enter no more than 80 characters.");
    EXPECT_EQ(m_ui.messages[0].buttons, MsgButtons::kOk);
    EXPECT_EQ(m_ui.messages[0].icon, MsgIcon::kExclamation);
    EXPECT_EQ(header.m_szHeader[0], "Plain head");
    EXPECT_EQ(Edit(dlg)->selectedText().size(), 81);

    Click(dlg, "1");
    // OK checks again and reports again; the refusal on leaving the box does not count as settled.
    EXPECT_EQ(m_ui.messages.size(), 2u);
    EXPECT_TRUE(dlg.isVisible()) << "OK must not close the dialog over a too long text";
    EXPECT_EQ(header.m_szHeader[0], "Plain head");

    // Exactly 80 is the highest length accepted, and the dialog closes without a third message.
    Type(dlg, eighty);
    Click(dlg, "1");
    EXPECT_FALSE(dlg.isVisible());
  });
  EXPECT_EQ(m_ui.messages.size(), 2u);
  EXPECT_EQ(m_app.Settings().m_szHeader[0], eighty.toStdString());
}

TEST_F(HeaderDlgTest, ClosingOverATooLongTextShowsNoMessage) {
  for (const char* button : {"2", "escape"}) {
    m_ui.messages.clear();
    Run([&](QDialog& dlg) {
      // The edit box gets the real focus, so closing takes it away again. That is the path on
      // which the length check would otherwise bring up its message.
      QApplication::setActiveWindow(&dlg);
      Edit(dlg)->setFocus(Qt::OtherFocusReason);
      Type(dlg, QString(81, QLatin1Char('h')));
      if (std::string(button) == "escape") {
        // Escape ends in reject() in a Qt dialog, so it is called directly in place of a key
        // press.
        dlg.reject();
      } else {
        Click(dlg, button);
      }
      EXPECT_FALSE(dlg.isVisible());
    });
    EXPECT_TRUE(m_ui.messages.empty()) << button;
    EXPECT_EQ(m_app.Settings().m_szHeader[0], "Plain head");
  }
}

// Typed text is stored as UTF-8 ("Sample ö" is 53 61 6D 70 6C 65 20 C3 B6), so editors and
// grep read the profile as text; the limit counts characters, not bytes.
TEST_F(HeaderDlgTest, TypedTextIsStoredAsUtf8AndTheLimitCountsCharacters) {
  // Each of these characters takes two bytes in UTF-8, so a limit that counted bytes would refuse
  // the text at 160.
  const QString eighty(80, QChar(0x00F6));
  Run([&](QDialog& dlg) {
    Type(dlg, QStringLiteral(u"Sample \u00F6"));
    ChooseFormat(dlg, 1);
    Type(dlg, eighty);  // 160 bytes, 80 characters: accepted
    LeaveEdit(dlg, "1038");
    EXPECT_TRUE(m_ui.messages.empty());
    Type(dlg, eighty + QChar(0x00F6));
    LeaveEdit(dlg, "1038");
    EXPECT_EQ(m_ui.messages.size(), 1u) << "81 characters are too many";
    // The text must be valid again before OK, which would otherwise keep the dialog open.
    Type(dlg, eighty);
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_szHeader[0], "Sample \xC3\xB6");
  EXPECT_EQ(m_app.Settings().m_szHeader[1], eighty.toStdString());
  EXPECT_EQ(m_app.Settings().m_szHeader[1].size(), 160u);
  EXPECT_NE(m_app.Profile().GetString("Headers", "Head0", "").find("Sample \xC3\xB6"), std::string::npos);
}

TEST_F(HeaderDlgTest, AnOlderProfilesBytesAreShownAndKeptUnlessTheTextIsChanged) {
  m_app.EditSettings()->m_szHeader[0] = "Sample \xF6";  // Latin-1, not valid UTF-8
  m_app.EditSettings()->m_szHeader[1] = "Z\xE4hler";
  Run([&](QDialog& dlg) {
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral(u"Sample \u00F6"));
    ChooseFormat(dlg, 1);
    Type(dlg, QStringLiteral(u"Z\u00E4hler neu"));  // changed: stored as UTF-8
    Click(dlg, "1");
  });
  // Format 0 was shown and left without a change, so its single byte F6 stays. Format 1 was
  // edited, and its byte E4 became C3 A4.
  EXPECT_EQ(m_app.Settings().m_szHeader[0], "Sample \xF6");
  EXPECT_EQ(m_app.Settings().m_szHeader[1], "Z\xC3\xA4hler neu");
}

TEST_F(HeaderDlgTest, BytesOfAHeaderComeBackUnchanged) {
  // Neither byte is valid UTF-8 here. Each is shown as the character with the same number, E4 as
  // U+00E4 and DF as U+00DF, and OK writes the old bytes back because the text is the same.
  m_app.EditSettings()->m_szHeader[1] = "Z\xE4hler \xDF";
  Run([&](QDialog& dlg) {
    ChooseFormat(dlg, 1);
    EXPECT_EQ(Edit(dlg)->text(), QStringLiteral(u"Z\u00E4hler \u00DF"));
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_szHeader[1], "Z\xE4hler \xDF");
}

}  // namespace

/*
 * Opens the log options dialog through its real command and checks what OK and Cancel leave in the
 * application's settings and profile. A test first plants values with EditSettings(), then
 * RunModal starts the command and runs a lambda on the open dialog, which finds controls by object
 * name and ends with a click on "1" (OK) or "2" (Cancel). The settings are read only after
 * RunModal returns, when the dialog has closed. Two parameterised suites cover the limit text and
 * the odd check box values; two plain tests cover the mapping of boxes to settings and Cancel.
 */
#include "dialogs/CLogOptionsDlg.h"

#include <ostream>

#include <QCheckBox>
#include <QLineEdit>

#include "DialogTestSupport.h"
#include "dialogs/DialogCommands.h"

namespace {

struct LimitText {
  const char* text;
  std::int16_t expected;
};

// GoogleTest picks this operator up by argument-dependent lookup when it prints a parameter, so a
// failure names the typed text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const LimitText& c) {
  return out << '"' << c.text << "\" -> " << c.expected;
}

class LogOptionsLimitTest : public DialogTest, public ::testing::WithParamInterface<LimitText> {};

TEST_P(LogOptionsLimitTest, OkConvertsTheLimitTextAndClampsIt) {
  // 100 is none of the expected results, so an OK that stored nothing would fail in each case.
  m_app.EditSettings()->m_nLimitNumber = 100;
  RunModal([this] { RunLogOptionsCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             QLineEdit* edit = Child<QLineEdit>(dlg, "1056");
             // An ASSERT leaves only this lambda. RunModal then rejects the dialog that is still
             // open, and the check after it still runs.
             ASSERT_NE(edit, nullptr);
             EXPECT_EQ(edit->text(), QStringLiteral("100"));
             edit->setText(QString::fromLatin1(GetParam().text));
             Click(dlg, "1");
           });
  EXPECT_EQ(m_app.Settings().m_nLimitNumber, GetParam().expected);
}

// Leading blanks and a sign are accepted and reading stops at the first other character: "  42x"
// gives 42, while "- 5" and "x42" have no number at the start and give 0. The result is held to
// 0..32767, so -5 becomes 0 and 32768 becomes 32767; the thirty-digit text must end there too, not
// wrap around.
INSTANTIATE_TEST_SUITE_P(Texts, LogOptionsLimitTest,
                         ::testing::Values(LimitText{"", 0}, LimitText{"abc", 0}, LimitText{"-5", 0},
                                           LimitText{"99999", 32767}, LimitText{"  42x", 42},
                                           LimitText{"\t+7", 7}, LimitText{"32767", 32767},
                                           LimitText{"32768", 32767}, LimitText{"- 5", 0},
                                           LimitText{"123456789012345678901234567890", 32767},
                                           LimitText{"x42", 0}));

struct CheckCase {
  BOOL stored;
  Qt::CheckState shown;
  BOOL back;  // after OK without a click
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) {
  return out << "stored " << c.stored << " back " << c.back;
}

class LogOptionsCheckTest : public DialogTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(LogOptionsCheckTest, CheckBoxShowsTheStoredValue) {
  m_app.EditSettings()->m_bLogPowerfail = GetParam().stored;
  RunModal([this] { RunLogOptionsCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             EXPECT_EQ(Child<QCheckBox>(dlg, "1047")->checkState(), GetParam().shown);
             Click(dlg, "1");
           });
  EXPECT_EQ(m_app.Settings().m_bLogPowerfail, GetParam().back);
}

// 0, 1 and 2 match the three Qt check states and come back unchanged. Other numbers show as
// unchecked, so a plain OK turns a stored 5 or -1 into 0.
INSTANTIATE_TEST_SUITE_P(Values, LogOptionsCheckTest,
                         ::testing::Values(CheckCase{0, Qt::Unchecked, 0}, CheckCase{1, Qt::Checked, 1},
                                           CheckCase{2, Qt::PartiallyChecked, 2},
                                           CheckCase{5, Qt::Unchecked, 0}, CheckCase{-1, Qt::Unchecked, 0}));

TEST_F(DialogTest, LogOptionsOkTakesEveryBoxBackToItsOwnSetting) {
  m_app.EditSettings()->m_bLogOutErrors = 1;
  m_app.EditSettings()->m_bLogComErrors = 1;
  m_app.EditSettings()->m_bLogOnline = 1;
  m_app.EditSettings()->m_bLogPowerfail = 1;
  m_app.EditSettings()->m_bLogProtocol = 1;
  m_app.EditSettings()->m_bLogConvert = 1;
  // The only setting that starts at 0, so its click switches on where the other two clicks switch
  // off. A box wired to the wrong setting would upset at least one of the seven checks below.
  m_app.EditSettings()->m_bLimitLog = 0;
  RunModal([this] { RunLogOptionsCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Log options"));
             Click(dlg, "1049");  // Transmission errors off
             Click(dlg, "1052");  // Convert errors off
             Click(dlg, "1055");  // limit on
             Click(dlg, "1");
           });
  EXPECT_EQ(m_app.Settings().m_bLogOutErrors, 1);
  EXPECT_EQ(m_app.Settings().m_bLogComErrors, 0);
  EXPECT_EQ(m_app.Settings().m_bLogOnline, 1);
  EXPECT_EQ(m_app.Settings().m_bLogPowerfail, 1);
  EXPECT_EQ(m_app.Settings().m_bLogProtocol, 1);
  EXPECT_EQ(m_app.Settings().m_bLogConvert, 0);
  EXPECT_EQ(m_app.Settings().m_bLimitLog, 1);
  // Each default is the opposite of the expected value, so a key that was never written fails the
  // check.
  EXPECT_EQ(m_app.Profile().GetInt("LogOptions", "ComErrors", 1), 0);
  EXPECT_EQ(m_app.Profile().GetInt("LogOptions", "LimitLog", 0), 1);
}

TEST_F(DialogTest, LogOptionsCancelChangesNothing) {
  // A copy, taken before the dialog opens, to compare with afterwards.
  const AppSettings before = m_app.Settings();
  RunModal([this] { RunLogOptionsCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             Click(dlg, "1046");
             Click(dlg, "1055");
             Child<QLineEdit>(dlg, "1056")->setText(QStringLiteral("7"));
             Click(dlg, "2");
           });
  EXPECT_EQ(m_app.Settings().m_bLogOnline, before.m_bLogOnline);
  EXPECT_EQ(m_app.Settings().m_bLimitLog, before.m_bLimitLog);
  EXPECT_EQ(m_app.Settings().m_nLimitNumber, before.m_nLimitNumber);
  // No profile file at all: Cancel must not even write the old values back.
  EXPECT_FALSE(FileExists(m_home / "QUORVIX.INI"));
}

}  // namespace

/*
 * Checks which directory text the output directory dialog stores, and what it tells the user about
 * the folder behind it. Most tests run the real command through RunModal; the browse test builds
 * the dialog itself so that it can replace the folder chooser. Replies to message boxes are queued
 * in m_ui.answers before the dialog runs, because OK asks its question while the click is being
 * handled, and m_ui.messages records what was shown. The stored text keeps what was typed plus a
 * final separator, whether or not the folder can be used.
 */
#include "dialogs/COutputDirDlg.h"

#include <filesystem>
#include <ostream>

#include <QLineEdit>

#include "DialogTestSupport.h"
#include "dialogs/DialogCommands.h"

namespace {

namespace fs = std::filesystem;

struct DirCase {
  const char* typed;
  const char* stored;
};

std::ostream& operator<<(std::ostream& out, const DirCase& c) {
  return out << '"' << c.typed << "\" -> \"" << c.stored << '"';
}

class OutputDirTest : public DialogTest, public ::testing::WithParamInterface<DirCase> {};

TEST_P(OutputDirTest, OkStoresTheTextWithAFinalSeparator) {
  m_app.EditSettings()->m_strDataDir = "/old/data/";
  m_ui.answers.push_back(MsgAnswer::kNo);  // a missing folder is not made
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             QLineEdit* edit = Child<QLineEdit>(dlg, "1002");
             ASSERT_NE(edit, nullptr);
             EXPECT_EQ(edit->text(), QStringLiteral("/old/data/"));
             edit->setText(QString::fromUtf8(GetParam().typed));
             Click(dlg, "1");
           });
  EXPECT_EQ(m_app.Settings().m_strDataDir, GetParam().stored);
  // The default is empty and no expected text is, so a missing key cannot pass.
  EXPECT_EQ(m_app.Profile().GetString("Data", "Dir", ""), GetParam().stored);
}

// The separator is added only where it is missing: "/srv/counter" gains one, "/srv/counter/" does
// not get a second. Empty text follows the same rule and becomes "/".
INSTANTIATE_TEST_SUITE_P(Texts, OutputDirTest,
                         ::testing::Values(DirCase{"/srv/counter", "/srv/counter/"},
                                           DirCase{"/srv/counter/", "/srv/counter/"},
                                           DirCase{"", "/"},
                                           DirCase{"/srv/Zählung", "/srv/Zählung/"}));

// A folder name that is not valid UTF-8 (Latin-1 "M" FC "ller") keeps its bytes through OK.
TEST_F(DialogTest, OutputDirKeepsTheBytesOfANameThatIsNotUtf8) {
  // The escape ends after FC because "l" is not a hex digit; a name going on with a letter from a
  // to f would need the literal split.
  const std::string latin1 = m_home / "M\xFCller/";
  fs::create_directories(latin1);
  m_app.EditSettings()->m_strDataDir = latin1;
  // OK without an edit still takes the name through the text box and back, which is where bytes
  // that are not UTF-8 could get lost.
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); }, [&](QDialog& dlg) { Click(dlg, "1"); });
  EXPECT_EQ(m_app.Settings().m_strDataDir, latin1);
  EXPECT_EQ(m_app.Profile().GetString("Data", "Dir", ""), latin1);
  // EF BF BD is U+FFFD in UTF-8, the character a decoder puts in place of bytes it cannot read.
  EXPECT_EQ(m_app.Settings().m_strDataDir.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
}

TEST_F(DialogTest, OutputDirCancelKeepsTheDirectory) {
  m_app.EditSettings()->m_strDataDir = "/old/data/";
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             Child<QLineEdit>(dlg, "1002")->setText(QStringLiteral("/elsewhere"));
             Click(dlg, "2");
           });
  EXPECT_EQ(m_app.Settings().m_strDataDir, "/old/data/");
  EXPECT_FALSE(FileExists(m_home / "QUORVIX.INI"));
}

TEST_F(DialogTest, OutputDirBrowsePutsTheChosenFolderIntoTheBox) {
  COutputDirDlg dlg;
  dlg.m_strDir = "/old/data/";
  QString askedFrom;
  QString answer = QStringLiteral("/mnt/lab/results");
  // The lambda holds askedFrom and answer by reference, so the test can see the folder the chooser
  // was started from and can change the reply between two clicks.
  dlg.m_chooseFolder = [&](QWidget*, const QString& start) {
    askedFrom = start;
    return answer;
  };
  dlg.show();
  Click(dlg, "browse");
  EXPECT_EQ(askedFrom, QStringLiteral("/old/data/"));
  EXPECT_EQ(Child<QLineEdit>(dlg, "1002")->text(), QStringLiteral("/mnt/lab/results/"));
  // An empty reply means no choice, so the box must keep the folder from the first click.
  answer.clear();  // the chooser cancelled
  Click(dlg, "browse");
  EXPECT_EQ(Child<QLineEdit>(dlg, "1002")->text(), QStringLiteral("/mnt/lab/results/"));
  // Only accepting moves the text of the box into m_strDir, which held "/old/data/" until now.
  dlg.accept();
  EXPECT_EQ(dlg.m_strDir, "/mnt/lab/results/");
}

// What OK says about the folder typed; the text is kept as typed in every case.
TEST_F(DialogTest, OutputDirOffersToCreateAMissingFolder) {
  const std::string typed = m_home / "lab/results";
  // No has to come before Yes: Yes creates the folder, and a later pass would find it and have no
  // question to check. Neither "lab" nor "results" exists at the start, so Yes must make both
  // levels.
  for (const MsgAnswer answer : {MsgAnswer::kNo, MsgAnswer::kYes}) {
    m_ui.messages.clear();
    // Assigned, not appended, so no reply from the pass before can be left in the queue.
    m_ui.answers = {answer};
    RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
             [&](QDialog& dlg) {
               Child<QLineEdit>(dlg, "1002")->setText(QString::fromStdString(typed));
               Click(dlg, "1");
             });
    // Stops the test before messages[0] is read from an empty list.
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_EQ(m_ui.messages[0].text, "The folder " + typed + "/ does not exist. Create it?");
    EXPECT_EQ(m_ui.messages[0].buttons, MsgButtons::kYesNo);
    EXPECT_EQ(m_app.Settings().m_strDataDir, typed + "/");
    EXPECT_EQ(fs::is_directory(typed), answer == MsgAnswer::kYes);
  }
  m_ui.messages.clear();
  // The setting now names the folder made by the Yes pass, so OK on the unchanged text meets an
  // existing folder.
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
           [&](QDialog& dlg) { Click(dlg, "1"); });
  EXPECT_TRUE(m_ui.messages.empty()) << "a folder that is there and can be written says nothing";
}

// Yes to a folder that cannot be made: the user is told why; the text is kept as typed.
TEST_F(DialogTest, OutputDirSaysWhenTheFolderItOfferedCannotBeMade) {
  const std::string typed = m_home / "lab/results";
  m_files.failMakeDirectory = true;  // refused: permission denied
  m_ui.answers = {MsgAnswer::kYes};
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             Child<QLineEdit>(dlg, "1002")->setText(QString::fromStdString(typed));
             Click(dlg, "1");
           });
  // First the question, then the reason for the failure; the single queued Yes answers the
  // question.
  ASSERT_EQ(m_ui.messages.size(), 2u);
  EXPECT_EQ(m_ui.messages[0].text, "The folder " + typed + "/ does not exist. Create it?");
  EXPECT_EQ(m_ui.messages[1].text, "The folder " + typed + "/ cannot be created: Permission denied.");
  EXPECT_EQ(m_ui.messages[1].buttons, MsgButtons::kOk);
  EXPECT_EQ(m_ui.messages[1].icon, MsgIcon::kExclamation);
  // Looks at the parent, so a half-made path would be noticed as well.
  EXPECT_FALSE(fs::exists(m_home / "lab"));
  EXPECT_EQ(m_app.Settings().m_strDataDir, typed + "/");
}

TEST_F(DialogTest, OutputDirSaysWhenAFolderCannotBeWritten) {
  // A plain file where a folder is expected: the path exists, so there is no offer to create it,
  // only the one message that it cannot be written.
  const std::string file = m_home / "plain-file";
  WriteFileBytes(file, "x");
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             Child<QLineEdit>(dlg, "1002")->setText(QString::fromStdString(file));
             Click(dlg, "1");
           });
  ASSERT_EQ(m_ui.messages.size(), 1u);
  // The recovery file is named in the temporary home folder, not in the folder typed.
  EXPECT_EQ(m_ui.messages[0].text, "The folder " + file + "/ cannot be written: Not a directory. "
                                   "Until it can, the protocols go to " + m_home.Path() +
                                   "RECOVER.TXT.");
  EXPECT_EQ(m_app.Settings().m_strDataDir, file + "/");
}

}  // namespace

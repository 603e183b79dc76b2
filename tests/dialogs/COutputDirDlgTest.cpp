#include "dialogs/COutputDirDlg.h"

#include <ostream>

#include <QLineEdit>

#include "DialogTestSupport.h"
#include "dialogs/DialogCommands.h"

namespace {

struct DirCase {
  const char* typed;
  const char* stored;
};

std::ostream& operator<<(std::ostream& out, const DirCase& c) {
  return out << '"' << c.typed << "\" -> \"" << c.stored << '"';
}

class OutputDirTest : public DialogTest, public ::testing::WithParamInterface<DirCase> {};

TEST_P(OutputDirTest, OkStoresTheTextWithAFinalSeparator) {
  m_app.m_strDataDir = "/old/data/";
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             QLineEdit* edit = Child<QLineEdit>(dlg, "1002");
             ASSERT_NE(edit, nullptr);
             EXPECT_EQ(edit->text(), QStringLiteral("/old/data/"));
             edit->setText(QString::fromUtf8(GetParam().typed));
             Click(dlg, "1");
           });
  EXPECT_EQ(m_app.m_strDataDir, GetParam().stored);
  EXPECT_EQ(m_app.Profile().GetString("Data", "Dir", ""), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Texts, OutputDirTest,
                         ::testing::Values(DirCase{"/srv/counter", "/srv/counter/"},
                                           DirCase{"/srv/counter/", "/srv/counter/"},
                                           DirCase{"", "/"},
                                           DirCase{"/srv/Zählung", "/srv/Zählung/"}));

TEST_F(DialogTest, OutputDirCancelKeepsTheDirectory) {
  m_app.m_strDataDir = "/old/data/";
  RunModal([this] { RunOutputDirectoryCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             Child<QLineEdit>(dlg, "1002")->setText(QStringLiteral("/elsewhere"));
             Click(dlg, "2");
           });
  EXPECT_EQ(m_app.m_strDataDir, "/old/data/");
  EXPECT_FALSE(FileExists(m_home / "QUORVIX.INI"));
}

TEST_F(DialogTest, OutputDirBrowsePutsTheChosenFolderIntoTheBox) {
  COutputDirDlg dlg;
  dlg.m_strDir = "/old/data/";
  QString askedFrom;
  QString answer = QStringLiteral("/mnt/lab/results");
  dlg.m_chooseFolder = [&](QWidget*, const QString& start) {
    askedFrom = start;
    return answer;
  };
  dlg.show();
  Click(dlg, "browse");
  EXPECT_EQ(askedFrom, QStringLiteral("/old/data/"));
  EXPECT_EQ(Child<QLineEdit>(dlg, "1002")->text(), QStringLiteral("/mnt/lab/results/"));
  answer.clear();  // the chooser cancelled
  Click(dlg, "browse");
  EXPECT_EQ(Child<QLineEdit>(dlg, "1002")->text(), QStringLiteral("/mnt/lab/results/"));
  dlg.accept();
  EXPECT_EQ(dlg.m_strDir, "/mnt/lab/results/");
}

}  // namespace

/*
 * Checks the log viewer: which entries it lists, what Delete and Delete all take out, and what OK
 * or Cancel leaves in the file. Tests write a log of numbered entries, open the viewer through its
 * command, act on the list and compare the file byte for byte. Entries count from 0 and the list
 * runs newest first, so row 0 is the highest number. Deleting changes only the list; the file is
 * rewritten at OK, which also drops entries that the limit kept out of the list.
 */
#include "dialogs/CLogDlg.h"

#include <ostream>

#include <QItemSelectionModel>
#include <QListView>

#include "DialogTestSupport.h"
#include "dialogs/DialogCommands.h"
#include "support/LogTestFiles.h"

using logtest::Log;
using logtest::LogOf;

namespace {

QListView* List(QDialog& dlg) { return Child<QListView>(dlg, "1051"); }

std::string Row(QDialog& dlg, int row) {
  QListView* list = List(dlg);
  return list->model()->index(row, 0).data().toString().toStdString();
}

void Select(QDialog& dlg, std::initializer_list<int> rows) {
  QListView* list = List(dlg);
  for (const int row : rows) {
    // The Select flag adds to the selection; a flag that clears first would leave only the last
    // row.
    list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
  }
}

class LogDlgTest : public DialogTest {
 protected:
  void RunLog(const std::function<void(QDialog&)>& drive) {
    RunModal([this] { RunLogFileCommand(m_app, nullptr); }, drive);
  }
};

// `shown` is the expected number of rows, and after OK also the number of entries left in the
// file.
struct ShowCase {
  const char* name;
  int entries;
  BOOL limitOn;
  std::int16_t limit;
  int shown;
};

std::ostream& operator<<(std::ostream& out, const ShowCase& c) { return out << c.name; }

class LogDlgShowTest : public LogDlgTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(LogDlgShowTest, ListsNewestFirstAndOkKeepsWhatWasShown) {
  const ShowCase& c = GetParam();
  // With 250 entries and a limit of 100 the rows run from entry 249 down to 150.
  WriteFileBytes(LogPath(), Log(c.entries));
  m_app.EditSettings()->m_bLimitLog = c.limitOn;
  m_app.EditSettings()->m_nLimitNumber = c.limit;
  RunLog([&](QDialog& dlg) {
    ASSERT_EQ(List(dlg)->model()->rowCount(), c.shown);
    // With no rows there is no first or last one to read.
    if (c.shown > 0) {
      EXPECT_EQ(Row(dlg, 0), logtest::EntryText(c.entries - 1));
      EXPECT_EQ(Row(dlg, c.shown - 1), logtest::EntryText(c.entries - c.shown));
    }
    Click(dlg, "1");
  });
  EXPECT_TRUE(m_ui.messages.empty());
  // The second argument of Log is the first entry number: for the limit of 100 the file must hold
  // entries 150 to 249, oldest first.
  EXPECT_TRUE(BytesEqual(Log(c.shown, c.entries - c.shown), ReadFileBytes(LogPath())));
}

// A limit that is switched off has no effect whatever its number. A limit of 0 that is on means no
// entries, not unlimited, and OK then empties the file.
INSTANTIATE_TEST_SUITE_P(Limits, LogDlgShowTest,
                         ::testing::Values(ShowCase{"Limit100Of250", 250, 1, 100, 100},
                                           ShowCase{"LimitOff", 250, 0, 100, 250},
                                           ShowCase{"LimitZero", 250, 1, 0, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// A protocol's end holds its entries for the idle step, which waits while the viewer is open:
// the viewer shows them all the same.
TEST_F(LogDlgTest, EntriesHeldForTheIdleStepAreShown) {
  WriteFileBytes(LogPath(), Log(2));
  m_app.EditSettings()->m_bLogProtocol = 1;
  // Holding keeps the next entry out of the file, so the viewer has to get it from elsewhere: two
  // entries come from the file, and the held one makes three.
  m_app.HoldLog(true);
  m_app.Log().WriteLogEntry(logFinishedWriting, "05/05052100.TXT");
  RunLog([&](QDialog& dlg) {
    ASSERT_EQ(List(dlg)->model()->rowCount(), 3);
    EXPECT_NE(Row(dlg, 0).find("Finished writing 05/05052100.TXT"), std::string::npos) << Row(dlg, 0);
    Click(dlg, "2");
  });
}

TEST_F(LogDlgTest, ListAllowsExtendedSelection) {
  WriteFileBytes(LogPath(), Log(3));
  RunLog([&](QDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(List(dlg)->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(Child<QPushButton>(dlg, "1")->isDefault());
    for (const char* id : {"2", "1053", "1054"}) EXPECT_NE(Child<QPushButton>(dlg, id), nullptr);
  });
}

TEST_F(LogDlgTest, DeleteRemovesThreeScatteredEntriesAndOkWritesTheRest) {
  WriteFileBytes(LogPath(), Log(10));
  m_app.EditSettings()->m_bLimitLog = 0;
  RunLog([&](QDialog& dlg) {
    Click(dlg, "1053");  // nothing selected: nothing happens
    ASSERT_EQ(List(dlg)->model()->rowCount(), 10);
    // Of ten entries row r shows 9 - r. Once 8, 5 and 1 are gone the list reads 9, 7, 6, 4, 3, 2,
    // 0, so row 1 is entry 7 and row 3 is entry 4.
    Select(dlg, {1, 8, 4});  // entries 8, 1 and 5
    Click(dlg, "1053");
    ASSERT_EQ(List(dlg)->model()->rowCount(), 7);
    EXPECT_EQ(Row(dlg, 1), logtest::EntryText(7));
    EXPECT_EQ(Row(dlg, 3), logtest::EntryText(4));
    EXPECT_EQ(ReadFileBytes(LogPath()), Log(10)) << "Delete must not touch the file";
    Click(dlg, "1");
  });
  EXPECT_TRUE(BytesEqual(LogOf({0, 2, 3, 4, 6, 7, 9}), ReadFileBytes(LogPath())));
}

TEST_F(LogDlgTest, DeleteAllThenOkKeepsOnlyEntriesAppendedMeanwhile) {
  WriteFileBytes(LogPath(), Log(50));
  RunLog([&](QDialog& dlg) {
    Click(dlg, "1054");
    EXPECT_EQ(List(dlg)->model()->rowCount(), 0);
    // Reception goes on behind the dialog.
    WriteFileBytes(LogPath(), logtest::Append(ReadFileBytes(LogPath()), {50, 51}));
    Click(dlg, "1");
  });
  EXPECT_TRUE(BytesEqual(LogOf({50, 51}), ReadFileBytes(LogPath())));
}

TEST_F(LogDlgTest, CancelAfterDeleteAllLeavesTheLogAsItWas) {
  const std::string log = Log(50);
  WriteFileBytes(LogPath(), log);
  RunLog([&](QDialog& dlg) {
    // The emptied list must have no effect on the file without OK.
    Click(dlg, "1054");
    Click(dlg, "2");
  });
  EXPECT_TRUE(BytesEqual(log, ReadFileBytes(LogPath())));
}

// The entries that Delete takes out are told to the program once they are out of the file,
// and only then.
TEST_F(LogDlgTest, EntriesDeletedAtOkAreToldAndCancelTellsNothing) {
  std::vector<std::uint64_t> told;
  // Collects the number of entries from each event, so the length of the list also tells how often
  // the program was told.
  EventListener listener(m_app.Events(), [&](const ProgramEvent& event) {
    if (event.kind == EventKind::kLogEntriesDeleted) told.push_back(event.lines);
  });
  for (const char* button : {"2", "1"}) {  // Cancel, then OK
    // The log is written anew in each round, so both buttons start from the same ten entries.
    WriteFileBytes(LogPath(), Log(10));
    RunLog([&](QDialog& dlg) {
      Select(dlg, {0, 3});
      Click(dlg, "1053");
      Click(dlg, button);
    });
  }
  // A single event with the count 2: it comes from the round with OK, and Cancel adds nothing.
  EXPECT_EQ(told, std::vector<std::uint64_t>{2});
}

TEST_F(LogDlgTest, MissingLogIsReportedAndOkCreatesNothing) {
  RunLog([&](QDialog& dlg) {
    EXPECT_EQ(List(dlg)->model()->rowCount(), 0);
    Click(dlg, "1");
  });
  // One message for the whole run, from opening to OK: confirming an empty list does not report
  // the missing file a second time.
  ASSERT_EQ(m_ui.messages.size(), 1u);
  EXPECT_EQ(m_ui.messages[0].text, "Can't open log file");
  EXPECT_EQ(m_ui.messages[0].buttons, MsgButtons::kOkCancel);
  EXPECT_EQ(m_ui.messages[0].icon, MsgIcon::kStop);
  EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(LogDlgTest, LogRemovedBeforeOkIsReportedAndNotRecreated) {
  WriteFileBytes(LogPath(), Log(5));
  RunLog([&](QDialog& dlg) {
    // The file goes away while the viewer is open, so opening succeeds and only OK meets the
    // missing log.
    ASSERT_EQ(std::remove(LogPath().c_str()), 0);
    Click(dlg, "1");
    // The failure is reported but does not hold the dialog open.
    EXPECT_FALSE(dlg.isVisible());
  });
  ASSERT_EQ(m_ui.messages.size(), 1u);
  EXPECT_EQ(m_ui.messages[0].text, "Can't open log file");
  EXPECT_FALSE(FileExists(LogPath()));
}

}  // namespace

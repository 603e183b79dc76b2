/*
 * Checks the window that lists the audit journal: its status line, its two filters, the marking
 * after a break in the chain, and that it only reads. Most tests write a small journal into the
 * home folder, open the dialog through the menu command and look at it once loading is done.
 * Loading runs on a thread of its own, so a test that reads rows or labels must wait for
 * WaitLoaded first. The last two tests build the dialog directly, to give it a recording file
 * system or to destroy it in the middle of loading.
 */
#include "dialogs/CAuditDlg.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QTreeView>

#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "audit/AuditViewModel.h"
#include "dialogs/DialogCommands.h"
#include "support/AuditJournals.h"
#include "support/RecordingFileSystem.h"
#include "support/TestFiles.h"

namespace {

using audittest::Journal;

// Three days, four events, one of them twice.
Journal FiveEntries() {
  // Each entry gets its time in UTC and then as local time, one hour ahead. Only the third names a
  // user and a machine; the others take the defaults of Add. The tests rely on the positions:
  // entries 2 and 4 are "online", entries 4 and 5 share the last day.
  Journal journal;
  journal.Add("start", R"({"program":"quorvix"})", "2026-12-23T08:00:00.000Z",
              "2026-12-23T09:00:00.000+01:00");
  journal.Add("online", R"({"port":"COM1"})", "2026-12-23T08:00:05.000Z",
              "2026-12-23T09:00:05.000+01:00");
  journal.Add("setting-changed", R"({"section":"Port","key":"Baud","old":"2400","new":"9600"})",
              "2026-12-24T10:00:00.000Z", "2026-12-24T11:00:00.000+01:00", "anna", "bench-2");
  journal.Add("online", R"({"port":"COM1"})", "2026-12-25T07:00:00.000Z",
              "2026-12-25T08:00:00.000+01:00");
  journal.Add("offline", "{}", "2026-12-25T16:00:00.000Z", "2026-12-25T17:00:00.000+01:00");
  return journal;
}

// Keeps the order of the box, so a comparison checks the sorting as well as the texts.
std::vector<std::string> Items(QComboBox* combo) {
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  return items;
}

// Reads from the model the view shows, so a row counts only what the filters let through: with
// "online" chosen, row 1 is entry 4 of the journal.
std::string Cell(QDialog& dlg, int row, int column) {
  QAbstractItemModel* model = Child<QTreeView>(dlg, "auditList")->model();
  return model->index(row, column).data().toString().toStdString();
}

int Rows(QDialog& dlg) { return Child<QTreeView>(dlg, "auditList")->model()->rowCount(); }

std::string Text(QDialog& dlg, const char* id) {
  return Child<QLabel>(dlg, id)->text().toStdString();
}

class AuditDlgTest : public DialogTest {
 protected:
  // Runs File > Audit trail; `drive` gets the dialog once the journal has been read.
  void RunAudit(const std::function<void(QDialog&)>& drive) {
    RunModal([this] { RunAuditTrailCommand(m_app, nullptr); },
             [&](QDialog& dlg) {
               // A null result means that the command opened some other dialog. ASSERT leaves just
               // this lambda, so `drive` is skipped and the test is marked as failed.
               auto* audit = qobject_cast<CAuditDlg*>(&dlg);
               ASSERT_NE(audit, nullptr);
               EXPECT_EQ(audit->objectName(), "auditDlg");
               EXPECT_EQ(audit->windowTitle(), "Audit trail");
               ASSERT_TRUE(WaitLoaded(*audit));
               drive(dlg);
             });
  }
  static bool WaitLoaded(CAuditDlg& dlg) {
    QElapsedTimer waited;
    waited.start();
    // Events have to be processed while waiting, or what the reading thread hands to this thread
    // would not be delivered and the loop would run to its limit of ten seconds. A timeout shows
    // as false, not as a hang.
    while (!dlg.IsLoaded() && waited.elapsed() < 10000) {
      QThread::msleep(1);
      QApplication::processEvents();
    }
    return dlg.IsLoaded();
  }
};

TEST_F(AuditDlgTest, ListsTheEntriesAndSaysTheChainIsWhole) {
  FiveEntries().WriteTo(m_home.Path());
  RunAudit([](QDialog& dlg) {
    EXPECT_EQ(Text(dlg, "auditStatus"), "The audit trail is whole: 5 entries from 2026-12-23 to 2026-12-25");
    // The entry for no filter comes first, then each name once in alphabetical order: "online"
    // appears a single time although two entries have it.
    EXPECT_EQ(Items(Child<QComboBox>(dlg, "auditEvents")),
              (std::vector<std::string>{"All events", "offline", "online", "setting-changed", "start"}));
    EXPECT_EQ(Items(Child<QComboBox>(dlg, "auditDays")),
              (std::vector<std::string>{"All days", "2026-12-23", "2026-12-24", "2026-12-25"}));
    EXPECT_EQ(Text(dlg, "auditShown"), "5 of 5 entries shown");
    ASSERT_EQ(Rows(dlg), 5);
    QAbstractItemModel* model = Child<QTreeView>(dlg, "auditList")->model();
    std::vector<std::string> headers;
    for (int c = 0; c < model->columnCount(); ++c) {
      headers.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"No.", "Time", "User", "Event", "Details"}));
    EXPECT_EQ(Cell(dlg, 2, 0), "3");
    // The local time is shown with its offset and without the milliseconds; the UTC time of this
    // entry would read 10:00:00.
    EXPECT_EQ(Cell(dlg, 2, 1), "2026-12-24 11:00:00 +01:00");
    EXPECT_EQ(Cell(dlg, 2, 2), "anna@bench-2");
    EXPECT_EQ(Cell(dlg, 2, 3), "setting-changed");
    // The JSON details become "name: value" pairs in the order they were written, not sorted.
    EXPECT_EQ(Cell(dlg, 2, 4), "section: Port, key: Baud, old: 2400, new: 9600");
  });
}

TEST_F(AuditDlgTest, TheFiltersByEventAndByDay) {
  FiveEntries().WriteTo(m_home.Path());
  RunAudit([](QDialog& dlg) {
    auto* events = Child<QComboBox>(dlg, "auditEvents");
    auto* days = Child<QComboBox>(dlg, "auditDays");
    events->setCurrentIndex(events->findText(QStringLiteral("online")));
    ASSERT_EQ(Rows(dlg), 2);
    // The number is the entry's place in the journal and does not change when a filter hides the
    // entries before it.
    EXPECT_EQ(Cell(dlg, 0, 0), "2");
    EXPECT_EQ(Cell(dlg, 1, 0), "4");
    EXPECT_EQ(Text(dlg, "auditShown"), "2 of 5 entries shown");
    days->setCurrentIndex(days->findText(QStringLiteral("2026-12-25")));
    ASSERT_EQ(Rows(dlg), 1);
    EXPECT_EQ(Cell(dlg, 0, 0), "4");
    // Clearing one filter leaves the other in force: the day still holds, so entries 4 and 5 show.
    events->setCurrentIndex(0);  // All events
    ASSERT_EQ(Rows(dlg), 2);
    EXPECT_EQ(Cell(dlg, 0, 3), "online");
    EXPECT_EQ(Cell(dlg, 1, 3), "offline");
    days->setCurrentIndex(0);
    EXPECT_EQ(Rows(dlg), 5);
    EXPECT_EQ(Text(dlg, "auditShown"), "5 of 5 entries shown");
  });
}

TEST_F(AuditDlgTest, SaysWhereTheChainBreaksAndMarksTheEntriesFromThereOn) {
  Journal journal = FiveEntries();
  // Index 2 is the third line of the month file. It is taken by reference, so the replacement
  // changes the journal that is written afterwards.
  std::string& line = journal.files["AUDIT/202612.jsonl"][2];
  // The line stays valid JSON and can still be listed, but its stored hash belongs to the text
  // with 9600.
  line.replace(line.find("9600"), 4, "4800");
  journal.WriteTo(m_home.Path());
  RunAudit([](QDialog& dlg) {
    EXPECT_EQ(Text(dlg, "auditStatus"),
              "The audit trail is broken at AUDIT/202612.jsonl line 3: the hash does not match its "
              "entry (2 entries before it; 3 entries from there on, unchecked)");
    ASSERT_EQ(Rows(dlg), 5);
    EXPECT_EQ(Text(dlg, "auditShown"), "5 of 5 entries shown");
    // From the broken entry on, the rows read in red and their tips say why.
    QAbstractItemModel* model = Child<QTreeView>(dlg, "auditList")->model();
    for (int row = 0; row < 5; ++row) {
      const QVariant colour = model->index(row, 3).data(Qt::ForegroundRole);
      EXPECT_EQ(colour.isValid(), row >= 2) << row;
      EXPECT_EQ(model->index(row, 4).data(Qt::ToolTipRole).toString().startsWith(
                    QStringLiteral("Unchecked: after the break of the chain")),
                row >= 2)
          << row;
    }
    // The list shows what the file now says, altered value included; it is the mark on the row
    // that tells the reader not to rely on it.
    EXPECT_EQ(Cell(dlg, 2, 4), "section: Port, key: Baud, old: 2400, new: 4800");
  });
}

TEST_F(AuditDlgTest, WithoutAJournalItSaysSo) {
  RunAudit([](QDialog& dlg) {
    EXPECT_EQ(Text(dlg, "auditStatus"),
              "There is no audit trail yet: the data directory has no month file in AUDIT/");
    EXPECT_EQ(Rows(dlg), 0);
    // With no entries the event filter still offers its neutral choice.
    EXPECT_EQ(Items(Child<QComboBox>(dlg, "auditEvents")), (std::vector<std::string>{"All events"}));
  });
}

// Read-only: the dialog opens nothing but the journal's files, writes nothing, and leaves the
// folder as it found it.
TEST_F(AuditDlgTest, ReadsOnlyTheJournal) {
  FiveEntries().WriteTo(m_home.Path());
  const std::string before = ReadFileBytes(m_home / "AUDIT/202612.jsonl");
  const std::vector<std::string> names = NamesIn(m_home.Path());
  RecordingFileSystem recording(m_disk, m_home.Path());
  {
    // The dialog lives in a block of its own, so its destructor has run before the calls are
    // compared and file access on closing would be recorded too.
    CAuditDlg dlg(recording);
    dlg.m_strDataDir = m_home.Path();
    dlg.show();
    ASSERT_TRUE(WaitLoaded(dlg));
    EXPECT_EQ(Rows(dlg), 5);
  }
  // The whole list is compared, so one further call of a kind that is recorded, or a second read
  // of the same file, fails the test.
  EXPECT_EQ(recording.calls,
            (std::vector<std::string>{"open AUDIT/202612.jsonl", "close AUDIT/202612.jsonl"}));
  EXPECT_EQ(ReadFileBytes(m_home / "AUDIT/202612.jsonl"), before);
  EXPECT_EQ(NamesIn(m_home.Path()), names);
}

// Closed while it still reads: the reading thread is waited for, nothing is left behind.
TEST_F(AuditDlgTest, ClosedAtOnceWhileItReads) {
  FiveEntries().WriteTo(m_home.Path());
  // There is nothing to expect here: the test passes when each destructor returns without a crash
  // or a hang. It is repeated because the thread may have got to a different point each time.
  for (int i = 0; i < 20; ++i) {
    CAuditDlg dlg(m_disk);
    dlg.m_strDataDir = m_home.Path();
    dlg.show();
  }
}

}  // namespace

// The audit journal of changes made through the dialogs: one entry per setting with its old and
// new value, on the disk before the profile holds the new value.
#include <QComboBox>
#include <QItemSelectionModel>
#include <QListView>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "audit/AuditFormat.h"
#include "audit/AuditJournal.h"
#include "audit/AuditRecorder.h"
#include "dialogs/COutputFormatsDlg.h"
#include "dialogs/DialogCommands.h"
#include "support/FakeAuditClock.h"
#include "support/LogTestFiles.h"

namespace {

using nlohmann::json;

// Fixture that runs the real recorder against the journal on the disk and takes a snapshot of both
// files whenever a setting change is published. A test compares those snapshots with the state
// after the dialog has closed, and so sees the order of the writes and not just their result.
class AuditDialogsTest : public DialogTest {
 protected:
  AuditDialogsTest() {
    // The recorder subscribes first, so by the time the watcher below takes its snapshot the
    // recorder has had the same event. The start event goes out between the two, so it reaches the
    // recorder and not the watcher.
    m_app.Events().Subscribe(&m_recorder);
    m_app.Events().Publish(ProgramEvent(EventKind::kStarted));
    m_watch.emplace(m_app.Events(), [this](const ProgramEvent& event) {
      if (event.kind != EventKind::kSettingChanged) return;
      m_seen.push_back({ReadFileBytes(m_home / "QUORVIX.INI"), JournalLines()});
    });
  }
  ~AuditDialogsTest() override {
    // Both listeners leave in the destructor body, while the recorder and the program's event
    // source still exist; member destruction comes only afterwards.
    m_watch.reset();
    m_app.Events().Unsubscribe(&m_recorder);
  }

  // The lines of the journal on the disk.
  std::size_t JournalLines() const {
    // Counts newline bytes in files read afresh from the disk, so an entry still held in memory,
    // or written without its line end, does not count.
    std::size_t n = 0;
    for (const std::string& path : m_journal.MonthFiles()) {
      const std::string bytes = ReadFileBytes(path);
      n += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    }
    return n;
  }

  // The setting-changed entries of the journal, which must be whole.
  std::vector<json> Changes() {
    // A broken chain fails the test through EXPECT_TRUE but does not stop here: the entries that
    // Verify handed over are still filtered and returned. Each entry's details are JSON text and
    // are parsed so that tests compare values, not formatting.
    std::vector<audit::Entry> entries;
    const audit::Check check = audit::Verify(m_disk, m_journal.MonthFiles(), &entries);
    EXPECT_TRUE(check.whole) << check.reason;
    std::vector<json> changes;
    for (const audit::Entry& entry : entries) {
      if (entry.event == "setting-changed") changes.push_back(json::parse(entry.details));
    }
    return changes;
  }

  // While each setting is told (after the recorder): the profile on the disk and the number
  // of lines of the journal on the disk.
  struct Seen {
    std::string profile;
    std::size_t journalLines = 0;
  };
  std::vector<Seen> m_seen;
  // Told after the recorder.
  std::optional<EventListener<std::function<void(const ProgramEvent&)>>> m_watch;

  // Members are built in the order they are declared: the journal takes the clock, and the
  // recorder takes the journal and the source. Keep that order, and keep all of them built before
  // the constructor body subscribes the recorder.
  FakeAuditClock m_clock;
  AuditJournal m_journal{m_disk, m_clock, {"lab", "bench-1", "quorvix", "1.0.0"}};
  AppAuditSource m_source{m_app};
  AuditRecorder m_recorder{m_journal, m_source, m_disk};
};

TEST_F(AuditDialogsTest, TheComSettingsChangeIsRecordedBeforeTheProfileHoldsIt) {
  m_app.EditSettings()->m_nBaud = 2;
  // Puts Baud=2 on the disk, so that the snapshot has an old value to find. The counts are taken
  // after this, so whatever was recorded up to here belongs to the baseline.
  m_app.WriteProfile();
  const std::size_t before = Changes().size();
  const std::size_t linesBefore = JournalLines();
  m_seen.clear();
  RunModal([this] { RunComSettingsCommand(m_app, nullptr); },
           [](QDialog& dlg) {
             Click(dlg, "1003");  // 1200 baud
             Click(dlg, "1");
           });
  const std::vector<json> changes = Changes();
  ASSERT_EQ(changes.size(), before + 1);
  // The journal holds the stored setting, not the baud rate: 1200 is the first button of its
  // group, so the value goes from "2" to "0", both as strings.
  EXPECT_EQ(changes.back(), json({{"section", "COMSettings"}, {"key", "Baud"}, {"old", "2"},
                                  {"new", "0"}, {"via", "dialog"}}));
  // Exactly one event: the settings that were left alone are not told.
  ASSERT_EQ(m_seen.size(), 1u);
  EXPECT_EQ(m_seen[0].journalLines, linesBefore + 1);  // the entry is on the disk already
  EXPECT_NE(m_seen[0].profile.find("Baud=2"), std::string::npos) << m_seen[0].profile;
  EXPECT_NE(ReadFileBytes(m_home / "QUORVIX.INI").find("Baud=0"), std::string::npos);
}

TEST_F(AuditDialogsTest, TheOutputFormatOfProtocol5IsRecordedBeforeTheProfileHoldsIt) {
  m_app.WriteProfile();
  const std::size_t before = Changes().size();
  const std::size_t linesBefore = JournalLines();
  m_seen.clear();
  RunModal([this] { RunOutputFormatsCommand(m_app, nullptr); },
           [](QDialog& dlg) {
             // The ids count from 0 and the profile keys from 1, so index 4 is the combo box
             // behind Out5.
             Child<QComboBox>(dlg, COutputFormatsDlg::kComboIds[4])->setCurrentIndex(2);
             Click(dlg, "1");
           });
  const std::vector<json> changes = Changes();
  ASSERT_EQ(changes.size(), before + 1);
  EXPECT_EQ(changes.back(), json({{"section", "OutputSettings"}, {"key", "Out5"}, {"old", "0"},
                                  {"new", "2"}, {"via", "dialog"}}));
  ASSERT_EQ(m_seen.size(), 1u);
  EXPECT_EQ(m_seen[0].journalLines, linesBefore + 1);  // the entry is on the disk already
  EXPECT_NE(m_seen[0].profile.find("Out5=0"), std::string::npos) << m_seen[0].profile;
  EXPECT_NE(ReadFileBytes(m_home / "QUORVIX.INI").find("Out5=2"), std::string::npos);
}

TEST_F(AuditDialogsTest, EntriesDeletedInTheLogViewerAreNamedByCountOldestAndNewest) {
  WriteFileBytes(LogPath(), logtest::Log(10));
  // Without the limit all ten entries are listed, newest first, so row r shows entry 9 - r: row 1
  // is entry 8, row 8 is entry 1 and row 4 is entry 5.
  m_app.EditSettings()->m_bLimitLog = 0;
  RunModal([this] { RunLogFileCommand(m_app, nullptr); },
           [](QDialog& dlg) {
             auto* list = Child<QListView>(dlg, "1051");
             for (const int row : {1, 8, 4}) {  // entries 8, 1 and 5
               list->selectionModel()->select(list->model()->index(row, 0),
                                              QItemSelectionModel::Select);
             }
             Click(dlg, "1053");
             Click(dlg, "1");
           });
  std::vector<audit::Entry> entries;
  ASSERT_TRUE(audit::Verify(m_disk, m_journal.MonthFiles(), &entries).whole);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().event, "log-entries-deleted");
  // "first" and "last" go by age and not by the order of selection: rows were picked as entries 8,
  // 1, 5, yet the journal names 1 and 8.
  EXPECT_EQ(json::parse(entries.back().details),
            json({{"count", 3},
                  {"first", logtest::EntryText(1)},
                  {"last", logtest::EntryText(8)}}));
}

}  // namespace

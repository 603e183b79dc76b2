#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDockWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QThread>
#include <QTreeView>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "frame/FiledProtocolsModel.h"
#include "frame/FiledProtocolsPanel.h"
#include "frame/PanelDocks.h"
#include "output/MultiCalcRecord.h"
#include "platform/PosixFileSystem.h"
#include "support/CountingFileSystem.h"
#include "seal/Seal.h"

namespace {

const std::string kSingle = WorkedMultiCalcRecord();
const std::string kDual = WorkedMultiCalcDualRecord();

class FiledProtocolsPanelTest : public DesktopFixture {
 protected:
  void Prepare() {
    static_cast<void>(m_files.MakeDirectory(HomeDir()));
    for (const char* folder : {"05", "12"}) ::mkdir((HomeDir() + folder).c_str(), 0755);
    Put("05/05052100.TXT", "05,1,001,1,100.00\r\n05,EOP\r\n", 1000);
    Put("12/5HL01001.DA", kSingle + kDual + kDual.substr(0, 7), 2000);
  }
  void Put(const std::string& name, const std::string& bytes, long mtime) {
    WriteFileBytes(HomeDir() + name, bytes, mtime);
  }
  FiledProtocolsPanel& Panel() { return *m_frame->Panels()->Filed(); }
  template <class W>
  W* Find(const char* name) {
    return Panel().findChild<W*>(QString::fromLatin1(name));
  }
  void ShowPanel() {
    QAction* item = m_frame->Panels()->FiledDock()->toggleViewAction();
    if (!item->isChecked()) item->trigger();
    m_frame->resize(1000, 700);
    QApplication::processEvents();
    Refresh();
  }
  void Refresh() {
    Panel().RefreshNow();
    Panel().WaitForRefresh();
  }
  QString Cell(int row, int column) {
    return Panel().Model()->index(row, column).data().toString();
  }
};

TEST_F(FiledProtocolsPanelTest, ListsTheFilesNewestFirstAndShowsTheRecordsDecoded) {
  Prepare();
  Start();
  ShowPanel();
  FiledProtocolsModel& model = *Panel().Model();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kName), "5HL01001.DA");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kProtocol), "12");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kFormat), "MultiCalc dual");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kSize), "87 bytes");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kCount), "2 records + part");
  EXPECT_EQ(Cell(1, FiledProtocolsModel::kFormat), "Plain");
  EXPECT_EQ(Cell(1, FiledProtocolsModel::kCount), "2 lines");

  Panel().OpenRow(0);
  auto* table = Find<QTableView>("filedTable");
  ASSERT_TRUE(table->isVisible());
  QAbstractItemModel* records = table->model();
  ASSERT_EQ(records->rowCount(), 2);
  const char* single[] = {"12", "3", "100", "10", "", ""};
  const char* dual[] = {"12", "3", "100", "10", "400", "20"};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(records->index(0, c).data().toString(), single[c]) << c;
    EXPECT_EQ(records->index(1, c).data().toString(), dual[c]) << c;
  }
  EXPECT_EQ(records->headerData(2, Qt::Horizontal).toString(), "value A");
  EXPECT_TRUE(Find<QLabel>("filedNote")->text().contains(QStringLiteral("Record 3 is not whole")));

  // Select and copy: the cells as tab-separated lines.
  table->selectAll();
  Panel().CopyTableSelection();
  EXPECT_EQ(QApplication::clipboard()->text(), "12\t3\t100\t10\t\t\n12\t3\t100\t10\t400\t20\n");

  Panel().OpenRow(1);
  auto* text = Find<QPlainTextEdit>("filedText");
  ASSERT_TRUE(text->isVisible());
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->toPlainText(), "05,1,001,1,100.00\n05,EOP");
}

// A protocol filed while the panel is up appears at the top; the file shown follows its writer,
// which the panel never keeps out.
TEST_F(FiledProtocolsPanelTest, AProtocolBeingFiledAppearsAtTheTopAndItsViewGrows) {
  Prepare();
  Start();
  ShowPanel();
  Receive("05,1,001,1,100.00\r\n");
  Refresh();
  ASSERT_EQ(Panel().Model()->rowCount(), 3);
  const std::string filed = m_app->GetDocument().m_szPath;
  EXPECT_EQ(Panel().Model()->FileAt(0)->strPath, filed);
  Panel().OpenRow(0);
  Receive("05,1,002,2,200.00\r\n");
  Refresh();
  EXPECT_EQ(Panel().OpenPath(), filed);
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kCount), "2 lines");
  EXPECT_TRUE(Find<QPlainTextEdit>("filedText")->toPlainText().endsWith(QStringLiteral("05,1,002,2,200.00")));
  EXPECT_EQ(ReadFileBytes(filed), "05,1,001,1,100.00\r\n05,1,002,2,200.00\r\n");
}

TEST_F(FiledProtocolsPanelTest, OpenContainingFolderOpensTheFilesFolder) {
  Prepare();
  Start();
  ShowPanel();
  QUrl opened;
  Panel().SetOpenUrl([&](const QUrl& url) {
    opened = url;
    return true;
  });
  auto* button = Find<QPushButton>("openFolder");
  EXPECT_FALSE(button->isEnabled()) << "nothing chosen yet";
  Panel().OpenRow(1);
  ASSERT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString(HomeDir() + "05/")));
}

// The record table's columns are named by what the record holds, each with where it comes from.
TEST_F(FiledProtocolsPanelTest, TheRecordColumnsAreNamedByWhatTheyHold) {
  Prepare();
  Start();
  ShowPanel();
  Panel().OpenRow(0);
  QAbstractItemModel* records = Find<QTableView>("filedTable")->model();
  const struct {
    const char* name;
    const char* origin;
  } columns[] = {{"sample", "Field 3"},          {"position", "Field 4"},
                 {"value A", "Field 5"},         {"square root of A", "square root of value A"},
                 {"value B", "Field 7"},         {"square root of B", "square root of value B"}};
  ASSERT_EQ(records->columnCount(), 6);
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(records->headerData(c, Qt::Horizontal).toString(), columns[c].name);
    EXPECT_TRUE(records->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().contains(
        QString::fromLatin1(columns[c].origin)))
        << c;
  }
  // No column is cut: each is at least as wide as its name.
  QHeaderView* header = Find<QTableView>("filedTable")->horizontalHeader();
  for (int c = 0; c < 6; ++c) EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
}

// Sizes with units and dates in the locale's form; under the C locale, ISO 8601.
TEST(FiledProtocolsModelText, SizesAndDatesFollowTheLocale) {
  const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9));
  const std::int64_t seconds = when.toSecsSinceEpoch();
  struct Case {
    QLocale locale;
    std::int64_t size;
    const char* sizeText;
    QString dateText;
  };
  const QLocale german(QLocale::German, QLocale::Germany);
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const Case cases[] = {
      {QLocale::c(), 87, "87 bytes", QStringLiteral("2026-03-07 14:05:09")},
      {QLocale::c(), 2345, "2.3 kB", QStringLiteral("2026-03-07 14:05:09")},
      {QLocale::c(), std::int64_t{8} << 30, "8.6 GB", QStringLiteral("2026-03-07 14:05:09")},
      {german, 2345, "2,3 kB", german.toString(when, QLocale::ShortFormat)},
      {us, 1999999, "2.0 MB", us.toString(when, QLocale::ShortFormat)},
  };
  const QLocale before;
  for (const Case& c : cases) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(FiledProtocolsModel::SizeText(c.size), QString::fromUtf8(c.sizeText)) << c.size;
    EXPECT_EQ(FiledProtocolsModel::DateText(seconds), c.dateText);
  }
  QLocale::setDefault(before);
  EXPECT_NE(german.toString(when, QLocale::ShortFormat), QStringLiteral("2026-03-07 14:05:09"));
}

// Every column of the list is as wide as its header and its texts when the panel is shown, and
// again when the dock is made narrower: the list then scrolls sideways, nothing is cut.
TEST_F(FiledProtocolsPanelTest, TheColumnsFitTheirContentsAtEverySize) {
  Prepare();
  Put("05/05052101.TXT", std::string(123456, 'x') + "\r\n", 3000);
  Start();
  ShowPanel();
  auto* list = Find<QTreeView>("filedList");
  QHeaderView* header = list->header();
  const auto check = [&](const char* when) {
    const QFontMetrics fm(list->font());
    for (int c = 0; c < FiledProtocolsModel::kColumns; ++c) {
      int wanted = header->sectionSizeHint(c);
      for (int r = 0; r < Panel().Model()->rowCount(); ++r) {
        wanted = std::max(wanted, fm.horizontalAdvance(Cell(r, c)));
      }
      EXPECT_GE(header->sectionSize(c), wanted) << when << " column " << c;
    }
  };
  // The dock widens on later turns of the event loop (once the docks are laid out): a loaded
  // machine takes a few.
  for (int i = 0; i < 100 && list->horizontalScrollBar()->maximum() != 0; ++i) Settle();
  check("shown");
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "the dock opens wide enough";
  QDockWidget* dock = m_frame->Panels()->FiledDock();
  m_frame->resizeDocks({dock}, {180}, Qt::Horizontal);
  Settle();
  check("narrow");
  EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
  m_frame->resizeDocks({dock}, {900}, Qt::Horizontal);
  Settle();
  check("wide");
}

// At the window's first size the dock is as wide as the monitor leaves it; a window made larger,
// and rows with wider texts, widen the dock to the columns. A dock made narrower stays so.
TEST_F(FiledProtocolsPanelTest, TheDockWidensToTheColumnsWhereTheWindowHasRoom) {
  Prepare();
  Start();
  QDockWidget* dock = m_frame->Panels()->FiledDock();
  dock->toggleViewAction()->trigger();
  Settle();
  Panel().WaitForRefresh();
  Settle();
  auto* list = Find<QTreeView>("filedList");
  const int first = dock->width();
  m_frame->resize(1400, 900);
  Settle();
  EXPECT_GT(dock->width(), first);
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "the dock widened with the window";

  // A longer count (more digits) after the dock was made narrower by hand: it stays narrow.
  m_frame->resizeDocks({dock}, {250}, Qt::Horizontal);
  Settle();
  const int narrowed = dock->width();
  Put("05/05052102.TXT", std::string(20, '\n'), 4000);
  Refresh();
  Settle();
  EXPECT_EQ(dock->width(), narrowed);
}

// The folders are looked at away from the window's thread: while the look is held up the
// window goes on, and what it found is shown once it is posted back.
TEST_F(FiledProtocolsPanelTest, TheLookAtTheFoldersRunsOffTheWindowsThread) {
  class HeldFileSystem final : public FileSystemWrapper {
   public:
    explicit HeldFileSystem(std::shared_future<void> go) : FileSystemWrapper(m_posix), m_go(go) {}
    bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override {
      m_go.wait();
      return FileSystemWrapper::ListDirectory(path, entries);
    }

   private:
    PosixFileSystem m_posix;
    std::shared_future<void> m_go;
  };
  Prepare();
  Start();
  std::promise<void> go;
  Panel().SetScanFileSystem(std::make_shared<HeldFileSystem>(go.get_future().share()));
  QAction* item = m_frame->Panels()->FiledDock()->toggleViewAction();
  item->trigger();  // shown: the first look starts
  Panel().RefreshNow();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(Panel().Model()->rowCount(), 0) << "the look is held up, the window is not";
  go.set_value();
  Panel().WaitForRefresh();
  EXPECT_EQ(Panel().Model()->rowCount(), 2);
}

// An 8 GB sparse file in "+5" and in "05": the look reads next to nothing of them, "+5" is no
// protocol folder, and the one chosen is said to be too large, only its head read.
TEST_F(FiledProtocolsPanelTest, AHugeSparseFileIsListedUnreadAndShownOnlyInPart) {
  Prepare();
  for (const char* folder : {"+5", "05"}) {
    ::mkdir((HomeDir() + folder).c_str(), 0755);
    const std::string path = HomeDir() + folder + "/05010100.TXT";
    Put(std::string(folder) + "/05010100.TXT", "", 5000);
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{8} << 30), 0);
    SetModifiedTime(path, 5000);
  }
  Start();
  auto counting = std::make_shared<CountingFileSystem>(std::make_unique<PosixFileSystem>());
  Panel().SetScanFileSystem(counting);
  ShowPanel();
  EXPECT_LE(counting->TakeRead(), FiledScanLimits::kHeadBytes + 1000);
  FiledProtocolsModel& model = *Panel().Model();
  ASSERT_EQ(model.rowCount(), 3) << "05's two files and the big one; nothing of +5";
  for (int r = 0; r < 3; ++r) EXPECT_NE(model.FileAt(r)->strFolder, "+5");
  ASSERT_EQ(model.FileAt(0)->strName, "05010100.TXT");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kSize), "8.6 GB");

  Panel().OpenRow(0);
  EXPECT_TRUE(Find<QLabel>("filedNote")->text().contains(QStringLiteral("too large to show whole")));
  // Zeros read as records: only the first megabyte of them is in the table.
  EXPECT_EQ(Find<QTableView>("filedTable")->model()->rowCount(),
            FiledProtocolsPanel::kShownOfLarge / MultiCalcRecord::kSize);
}

// A file name that looks like HTML reads as its characters in the path label, the list's tool
// tip and the message box of a folder that cannot be opened.
TEST_F(FiledProtocolsPanelTest, AFileNameThatLooksLikeHtmlShowsAsItsCharacters) {
  Prepare();
  const std::string name = "<img src=x>05.TXT";
  ::mkdir((HomeDir() + "<b>05</b>").c_str(), 0755);
  Put("05/" + name, "05,1,001\r\n", 5000);
  Start();
  ShowPanel();
  const std::string path = HomeDir() + "05/" + name;
  ASSERT_EQ(Panel().Model()->FileAt(0)->strPath, path);
  Panel().OpenRow(0);
  auto* label = Find<QLabel>("filedPath");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QString::fromStdString(path));
  const QString tip = Panel().Model()->index(0, FiledProtocolsModel::kName).data(Qt::ToolTipRole).toString();
  QTextDocument shown;
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText(), QString::fromStdString(path)) << tip.toStdString();

  Panel().SetOpenUrl([](const QUrl&) { return false; });
  QString boxText;
  Qt::TextFormat boxFormat = Qt::RichText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    boxText = box->text();
    boxFormat = box->textFormat();
    box->close();
  });
  Find<QPushButton>("openFolder")->click();
  EXPECT_EQ(boxFormat, Qt::PlainText);
  EXPECT_TRUE(boxText.contains(QString::fromStdString(HomeDir() + "05/"))) << boxText.toStdString();
}

// The seal column: the seals themselves are not listed; each file tells whether it is sealed,
// changed since or has no seal, and a byte changed after sealing shows.
TEST_F(FiledProtocolsPanelTest, EachFileShowsItsSealStateAndTheSealsAreNotListed) {
  Prepare();
  ASSERT_TRUE(seal::WriteSeal(m_files, HomeDir() + "05/05052100.TXT"));
  SetModifiedTime(HomeDir() + "05/05052100.TXT.sha256", 1500);
  Start();
  ShowPanel();
  FiledProtocolsModel& model = *Panel().Model();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.headerData(FiledProtocolsModel::kSeal, Qt::Horizontal, Qt::DisplayRole).toString(), "Seal");
  EXPECT_EQ(Cell(1, FiledProtocolsModel::kName), "05052100.TXT");
  EXPECT_EQ(Cell(1, FiledProtocolsModel::kSeal), "sealed");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kSeal), "no seal");

  // One byte changed, same size: the file's time tells the panel to look again.
  Put("05/05052100.TXT", "05,1,001,1,100.01\r\n05,EOP\r\n", 3000);
  Panel().RefreshNow();
  Panel().WaitForRefresh();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kName), "05052100.TXT");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kSeal), "changed since sealed");

  // Sealed again: the new seal is seen although the file did not change.
  ASSERT_TRUE(seal::WriteSeal(m_files, HomeDir() + "05/05052100.TXT"));
  SetModifiedTime(HomeDir() + "05/05052100.TXT.sha256", 3100);
  Panel().RefreshNow();
  Panel().WaitForRefresh();
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kSeal), "sealed");
}

// A big file is checked on a thread of the pool, not through the window's file system: the cell
// says so until the answer is back from the event loop.
TEST_F(FiledProtocolsPanelTest, ABigFileIsCheckedOffTheWindowsThread) {
  Prepare();
  const std::string big = HomeDir() + "05/05052101.TXT";
  const std::string line = "05,1,001,1,100.00\r\n";
  std::string content;
  while (content.size() <= static_cast<std::size_t>(FiledProtocolsModel::kSealCheckHere)) content += line;
  Put("05/05052101.TXT", content, 5000);
  ASSERT_TRUE(seal::WriteSeal(m_files, big));

  struct Opens final : FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
      opened.push_back(path);
      return FileSystemWrapper::Open(path, mode);
    }
    std::vector<std::string> opened;
  } files(m_files);
  FiledProtocolsModel model(files);
  FiledProtocolList list(files, HomeDir(), "");
  ASSERT_TRUE(list.Refresh());
  ASSERT_TRUE(model.SetFiles(list.Files()));
  ASSERT_EQ(model.FileAt(0)->strPath, big);
  EXPECT_EQ(model.index(0, FiledProtocolsModel::kSeal).data().toString(), "checking");
  // The list reads the file to count its lines; its seal is read only by the check.
  const std::string sealPath = big + ".sha256";
  EXPECT_EQ(std::count(files.opened.begin(), files.opened.end(), sealPath), 0);
  EXPECT_EQ(model.index(1, FiledProtocolsModel::kSeal).data().toString(), "no seal");
  for (int i = 0; i < 5000 && model.index(0, FiledProtocolsModel::kSeal).data().toString() == "checking"; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  EXPECT_EQ(model.index(0, FiledProtocolsModel::kSeal).data().toString(), "sealed");
  EXPECT_EQ(std::count(files.opened.begin(), files.opened.end(), sealPath), 0);
}

}  // namespace

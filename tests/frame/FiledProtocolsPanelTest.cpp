#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTreeView>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "frame/FiledProtocolsModel.h"
#include "frame/FiledProtocolsPanel.h"
#include "frame/PanelDocks.h"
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
    Panel().RefreshNow();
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
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kSize), "87");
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
  Panel().RefreshNow();
  ASSERT_EQ(Panel().Model()->rowCount(), 3);
  const std::string filed = m_app->GetDocument().m_szPath;
  EXPECT_EQ(Panel().Model()->FileAt(0)->strPath, filed);
  Panel().OpenRow(0);
  Receive("05,1,002,2,200.00\r\n");
  Panel().RefreshNow();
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
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kName), "05052100.TXT");
  EXPECT_EQ(Cell(0, FiledProtocolsModel::kSeal), "changed since sealed");

  // Sealed again: the new seal is seen although the file did not change.
  ASSERT_TRUE(seal::WriteSeal(m_files, HomeDir() + "05/05052100.TXT"));
  SetModifiedTime(HomeDir() + "05/05052100.TXT.sha256", 3100);
  Panel().RefreshNow();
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
  ASSERT_TRUE(model.Refresh(HomeDir(), ""));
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

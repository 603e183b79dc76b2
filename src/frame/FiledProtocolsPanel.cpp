/*
 * Lists the filed protocols in a dock and shows the chosen file below, as text or as a table of
 * records. Program events and folder changes only ask for a look; RefreshNow runs it on a worker
 * thread, and OnScanned brings the result into the model, the folder watcher and the open file. At
 * most one look runs at a time, and a request made meanwhile leads to another afterwards. The open
 * file is remembered by its path, so it survives a reset of the list. The panel also fits its
 * columns and widens its dock to hold them.
 */
#include "frame/FiledProtocolsPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTextOption>
#include <QTimer>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "app/CQuorvixApp.h"
#include "dialogs/PlainText.h"
#include "frame/CQuorvixView.h"
#include "frame/FiledProtocolsModel.h"
#include "frame/MultiCalcTableModel.h"
#include "output/MultiCalcRecords.h"
#include "platform/FileSystem.h"
#include "platform/PosixFileSystem.h"

namespace {

// Requests within this time are gathered into one look.
constexpr int kRefreshDelayMs = 1000;
// The width a dock at the side leaves to the monitor when it widens itself.
constexpr int kMonitorRoom = 320;

// The record table copies its selection with the usual key, ahead of the window's keys.
class RecordTableView final : public QTableView {
 public:
  RecordTableView(std::function<void()> copy, QWidget* parent)
      : QTableView(parent), m_copy(std::move(copy)) {}

 protected:
  bool event(QEvent* event) override {
    // Qt offers a key to the focused widget as a ShortcutOverride before it looks for shortcuts.
    // Accepting it makes the key arrive as a normal key press, which keyPressEvent takes;
    // otherwise a Copy shortcut of the window would get it.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
      event->accept();
      return true;
    }
    return QTableView::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      m_copy();
      return;
    }
    QTableView::keyPressEvent(event);
  }

 private:
  std::function<void()> m_copy;
};

// Text as the monitor shows it: Latin-1, each line end (CR LF, CR or LF) a line break.
QString TextOf(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      // The LF of a CR LF pair is skipped, so the pair gives one line break. The length test
      // covers a CR that is the last byte.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      text += QLatin1Char('\n');
    } else {
      text += QLatin1Char(c);
    }
  }
  // A final line end would show as an extra empty line: "a CR LF b CR LF" becomes two lines, not
  // three. Only one is removed, so blank lines at the end of the file stay visible.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

// Fills a view afresh; kept, the bar stays where it was, or at the end when it
// was at the end.
template <class Fill>
void KeepPosition(QScrollBar* bar, bool keep, Fill fill) {
  // Both are read before the fill, which changes the bar's range. A bar at 40 of 40 goes to 55
  // when the new maximum is 55, so a growing file is followed; one at 10 stays at 10.
  const int position = bar->value();
  const bool atEnd = position == bar->maximum();
  fill();
  if (keep) bar->setValue(atEnd ? bar->maximum() : position);
}

// Reads at most `limit` bytes of the file from its start; false when it cannot be read.
bool ReadHead(IFileSystem& files, const std::string& path, std::int64_t limit, std::string& bytes) {
  bytes.clear();
  auto in = files.Open(path, OpenMode::kReadUnlocked);
  if (!in) return false;
  char buffer[65536];
  // Read may return less than was asked for, so the loop goes on until the limit or the end of the
  // file. With a limit of 100000 bytes it asks for 65536 and then, if it got them all, for 34464.
  while (static_cast<std::int64_t>(bytes.size()) < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(sizeof buffer), limit - static_cast<std::int64_t>(bytes.size())));
    const std::int64_t n = in->Read(buffer, want);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Each column as wide as its header and the rows in sight; the last one takes what is left, and
// when nothing is left it keeps its contents' width and the view scrolls sideways instead of
// cutting it.
template <class View>
void FitToContents(View& view, QHeaderView& header) {
  // Switched off while measuring, because a stretched last section would report the width it was
  // given and not the one its contents need.
  header.setStretchLastSection(false);
  int used = 0;
  const int columns = view.model()->columnCount();
  for (int c = 0; c < columns; ++c) {
    view.resizeColumnToContents(c);
    used += header.sectionSize(c);
  }
  header.setStretchLastSection(used <= view.viewport()->width());
}

}  // namespace

// What the worker thread owns between two looks: only one look runs at a time, and the window's
// thread touches it only while none runs.
struct FiledProtocolsPanel::ScanState {
  std::shared_ptr<IFileSystem> files = std::make_shared<PosixFileSystem>();
  std::unique_ptr<FiledProtocolList> list;
  // The fallback path the list was made with; RefreshNow makes a new list when it differs.
  std::string strFallback;
};

// Copies of what a look found. The window's thread reads these and not the list, which the next
// look may already be changing.
struct FiledProtocolsPanel::ScanResult {
  std::vector<FiledFile> files;
  std::vector<std::string> folders;
  std::size_t nLeftOut = 0;
  bool bIncomplete = false;
};

// Builds the widgets, then the timer and the watchers, and subscribes to the program's events
// last, because an event may call ScheduleRefresh at once and that needs the timer.
FiledProtocolsPanel::FiledProtocolsPanel(CQuorvixApp& app, QWidget* parent)
    : QWidget(parent), m_app(app) {
  setObjectName(QStringLiteral("filedProtocolsPanel"));
  m_pModel = new FiledProtocolsModel(app.Files(), this);
  m_scan = std::make_shared<ScanState>();
  m_pRecords = new MultiCalcTableModel(this);

  m_pList = new QTreeView(this);
  m_pList->setObjectName(QStringLiteral("filedList"));
  m_pList->setModel(m_pModel);
  m_pList->setRootIsDecorated(false);
  // Lets the view measure one row and take its height for all of them, which matters in a long
  // list.
  m_pList->setUniformRowHeights(true);
  m_pList->setItemsExpandable(false);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pList->header()->setStretchLastSection(true);
  m_pList->viewport()->installEventFilter(this);
  // Sized to the contents when the rows are replaced, not at every change of a row: measuring
  // every row at every look would cost more than the look itself.
  connect(m_pModel, &QAbstractItemModel::modelReset, this, [this] {
    FitColumns();
    // Put off until the event loop runs again, and skipped before the first showing, which starts
    // the widening itself.
    if (m_bDockWidened) QTimer::singleShot(0, this, &FiledProtocolsPanel::WidenDock);
  });
  m_pListNote = new QLabel(this);
  m_pListNote->setObjectName(QStringLiteral("filedListNote"));
  m_pListNote->setTextFormat(Qt::PlainText);
  m_pListNote->setWordWrap(true);
  m_pListNote->hide();

  m_pPath = new QLabel(tr("Choose a file to see it here."), this);
  m_pPath->setObjectName(QStringLiteral("filedPath"));
  // A QLabel otherwise decides from the text whether it is rich text, and a path may hold
  // characters that look like markup.
  m_pPath->setTextFormat(Qt::PlainText);
  m_pPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_pOpenFolder = new QPushButton(tr("Open containing &folder"), this);
  m_pOpenFolder->setObjectName(QStringLiteral("openFolder"));
  m_pOpenFolder->setEnabled(false);
  m_pNote = new QLabel(this);
  m_pNote->setObjectName(QStringLiteral("filedNote"));
  m_pNote->setTextFormat(Qt::PlainText);
  m_pNote->setWordWrap(true);
  m_pNote->hide();

  m_pText = new QPlainTextEdit(this);
  m_pText->setObjectName(QStringLiteral("filedText"));
  m_pText->setReadOnly(true);
  m_pText->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_pText->setFont(CQuorvixView::MonitorFont());
  {
    // The monitor's tab stops, measured in the same font.
    const QFontMetrics fm(m_pText->font());
    const MonitorLayout layout(fm.height(), fm.horizontalAdvance(QLatin1Char('0')));
    QTextOption option = m_pText->document()->defaultTextOption();
    QList<QTextOption::Tab> tabs;
    for (const int stop : layout.TabStops()) {
      // The text starts at the document margin, set below to the same kLeftMargin, and tabs count
      // from there. Were the margin 4, a stop at 100 would become a tab at 96 and land at 4 + 96 =
      // 100 again.
      tabs.append(QTextOption::Tab(stop - MonitorLayout::kLeftMargin, QTextOption::LeftTab));
    }
    option.setTabs(tabs);
    m_pText->document()->setDefaultTextOption(option);
    m_pText->document()->setDocumentMargin(MonitorLayout::kLeftMargin);
  }

  m_pTable = new RecordTableView([this] { CopyTableSelection(); }, this);
  m_pTable->setObjectName(QStringLiteral("filedTable"));
  m_pTable->setModel(m_pRecords);
  m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pTable->setContextMenuPolicy(Qt::CustomContextMenu);
  // Each column as wide as its name and the records in sight (FitToContents).
  connect(m_pRecords, &QAbstractItemModel::modelReset, this,
          [this] { FitToContents(*m_pTable, *m_pTable->horizontalHeader()); });
  m_pTable->viewport()->installEventFilter(this);
  m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 6);
  connect(m_pTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu(this);
    menu.addAction(tr("&Copy"), this, &FiledProtocolsPanel::CopyTableSelection);
    menu.addAction(tr("Select &all"), m_pTable, &QTableView::selectAll);
    menu.exec(m_pTable->viewport()->mapToGlobal(pos));
  });

  m_pStack = new QStackedWidget(this);
  m_pStack->addWidget(m_pText);
  m_pStack->addWidget(m_pTable);

  auto* viewer = new QWidget(this);
  auto* head = new QHBoxLayout;
  head->addWidget(m_pPath, 1);
  head->addWidget(m_pOpenFolder);
  auto* viewerLayout = new QVBoxLayout(viewer);
  viewerLayout->setContentsMargins(0, 0, 0, 0);
  viewerLayout->addLayout(head);
  viewerLayout->addWidget(m_pNote);
  viewerLayout->addWidget(m_pStack, 1);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("filedSplitter"));
  auto* lister = new QWidget(this);
  auto* listerLayout = new QVBoxLayout(lister);
  listerLayout->setContentsMargins(0, 0, 0, 0);
  listerLayout->addWidget(m_pList, 1);
  listerLayout->addWidget(m_pListNote);
  splitter->addWidget(lister);
  splitter->addWidget(viewer);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(splitter);

  m_pTimer = new QTimer(this);
  m_pTimer->setSingleShot(true);
  m_pTimer->setInterval(kRefreshDelayMs);
  connect(m_pTimer, &QTimer::timeout, this, &FiledProtocolsPanel::RefreshNow);
  m_pWatcher = new QFileSystemWatcher(this);
  connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, this,
          &FiledProtocolsPanel::ScheduleRefresh);
  m_pScanWatcher = new QFutureWatcher<std::shared_ptr<ScanResult>>(this);
  connect(m_pScanWatcher, &QFutureWatcherBase::finished, this, &FiledProtocolsPanel::OnScanned);

  // Must follow setModel, which gives the view its selection model. Mouse and arrow keys both
  // arrive here; when no row is current, the viewer keeps what it shows.
  connect(m_pList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) OpenRow(current.row());
          });
  connect(m_pOpenFolder, &QPushButton::clicked, this, &FiledProtocolsPanel::OpenContainingFolder);
  m_open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  m_app.Events().Subscribe(this);
}

FiledProtocolsPanel::~FiledProtocolsPanel() {
  m_app.Events().Unsubscribe(this);
  // A look under way ends on its own; its result is not shown.
  m_pScanWatcher->disconnect(this);
}

// Each of these events can change what the folders hold. Filed lines may come in quick succession,
// which ScheduleRefresh turns into single looks; among the settings, only the data directory
// matters here.
void FiledProtocolsPanel::OnEvent(const ProgramEvent& event) {
  switch (event.kind) {
    case EventKind::kNewDocument:
    case EventKind::kProtocolStarted:
    case EventKind::kLineFiled:
    case EventKind::kProtocolFinished: ScheduleRefresh(); break;
    case EventKind::kSettingChanged:
      if (event.section == "Data" && event.key == "Dir") ScheduleRefresh();
      break;
    default: break;
  }
}

// A running timer is not started again, so a steady stream of events still gets a look about every
// second instead of putting it off for ever. A hidden panel only notes the request, and showEvent
// makes up for it.
void FiledProtocolsPanel::ScheduleRefresh() {
  m_bPending = true;
  if (isVisible() && !m_pTimer->isActive()) m_pTimer->start();
}

void FiledProtocolsPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitColumns();
  if (!m_bDockWidened) {
    // Only the first showing does this; later widening comes from a model reset or a window made
    // larger.
    m_bDockWidened = true;
    QTimer::singleShot(0, this, &FiledProtocolsPanel::WidenDock);  // once the docks are laid out
  }
  if (m_bPending) RefreshNow();
}

void FiledProtocolsPanel::RefreshNow() {
  m_bPending = false;
  m_pTimer->stop();
  if (m_bScanning) {
    // The running look may already have passed the folder that changed, so OnScanned asks for
    // another one.
    m_bAgain = true;
    return;
  }
  m_bScanning = true;
  m_bAgain = false;
  std::string dir = m_app.GetDataDir();
  // Gives the directory one spelling, so that the comparison below does not take a missing slash
  // for a new directory. An empty one stays empty, since a slash alone would name the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The state goes with the look, so that a look outlives a panel that closes while it runs.
  m_pScanWatcher->setFuture(QtConcurrent::run(
      [state = m_scan, dir, fallback = m_app.RecoverFilePath()] {
        // The list lives on from look to look and is made anew only when the data directory or the
        // fallback file is another one.
        if (!state->list || state->list->DataDir() != dir || state->strFallback != fallback) {
          state->list = std::make_unique<FiledProtocolList>(*state->files, dir, fallback);
          state->strFallback = fallback;
        }
        (void)state->list->Refresh();
        auto result = std::make_shared<ScanResult>();
        result->files = state->list->Files();
        result->folders = state->list->Folders();
        result->nLeftOut = state->list->LeftOut();
        result->bIncomplete = state->list->Incomplete();
        return result;
      }));
}

// Blocks until the running look is done and takes over its result at once, without waiting for the
// finished signal to come through the event loop. When that signal does come, OnScanned finds
// nothing under way and returns.
void FiledProtocolsPanel::WaitForRefresh() {
  if (!m_bScanning) return;
  m_pScanWatcher->waitForFinished();
  OnScanned();
}

void FiledProtocolsPanel::SetScanFileSystem(std::shared_ptr<IFileSystem> files) {
  // The worker uses m_scan while a look runs, so nothing in it may be replaced before the look has
  // ended.
  WaitForRefresh();
  m_scan->files = std::move(files);
  // The list was made on the former file system; the next look makes one on the new.
  m_scan->list.reset();
}

void FiledProtocolsPanel::OnScanned() {
  if (!m_bScanning) return;  // already shown by WaitForRefresh
  m_bScanning = false;
  const std::shared_ptr<ScanResult> result = m_pScanWatcher->result();
  WatchFolders(result->folders);
  if (result->nLeftOut > 0) {
    m_pListNote->setText(
        tr("%n older file(s) are not listed: a folder holds more than %1 output files.", nullptr,
           static_cast<int>(result->nLeftOut))
            .arg(FiledScanLimits{}.nFilesPerFolder));
  }
  m_pListNote->setVisible(result->nLeftOut > 0);
  // Stands before the early return below: a look can find the rows unchanged and still have to be
  // followed by another.
  if (m_bAgain || result->bIncomplete) ScheduleRefresh();
  const std::string open = m_strOpenPath;
  if (!m_pModel->SetFiles(result->files)) return;
  const int row = m_pModel->RowOf(open);
  if (row >= 0) {
    // With its signals blocked, selecting the row again does not reach OpenRow, which would read
    // the file anew and show it from the top.
    const QSignalBlocker block(m_pList->selectionModel());
    const QModelIndex index = m_pModel->index(row, 0);
    m_pList->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const FiledFile* file = m_pModel->FileAt(row);
    // The open file is read again only when its size or time differs from what ShowFile last
    // noted, and it keeps its scroll position. A file no longer listed stays in the viewer as it
    // was.
    if (file->nSize != m_nOpenSize || file->nModified != m_nOpenModified) ShowFile(true);
  }
}

// Changes only the difference between the folders watched and those wanted, so a folder in both is
// watched without a gap. The paths are cleaned first, because "/data/a/" and "/data/a" would
// otherwise count as two. The lists are tested for being empty since QFileSystemWatcher warns
// about an empty one.
void FiledProtocolsPanel::WatchFolders(const std::vector<std::string>& folders) {
  QStringList wanted;
  for (const std::string& folder : folders) {
    wanted.append(QDir::cleanPath(QString::fromStdString(folder)));
  }
  QStringList watched = m_pWatcher->directories();
  QStringList gone;
  for (const QString& path : watched) {
    if (!wanted.contains(path)) gone.append(path);
  }
  if (!gone.isEmpty()) m_pWatcher->removePaths(gone);
  QStringList added;
  for (const QString& path : wanted) {
    if (!watched.contains(path)) added.append(path);
  }
  if (!added.isEmpty()) m_pWatcher->addPaths(added);
}

void FiledProtocolsPanel::FitColumns() {
  FitToContents(*m_pList, *m_pList->header());
  FitToContents(*m_pTable, *m_pTable->horizontalHeader());
}

int FiledProtocolsPanel::TypicalColumnsWidth() const {
  const QFontMetrics fm(m_pList->font());
  int width = 0;
  for (int c = 0; c < m_pModel->columnCount(); ++c) {
    const QString header = m_pModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // The wider of the header and the usual text, plus two average characters for the cell's
    // margins.
    width += std::max(fm.horizontalAdvance(header), fm.horizontalAdvance(FiledProtocolsModel::TypicalText(c))) +
             2 * fm.averageCharWidth();
  }
  return width;
}

QSize FiledProtocolsPanel::sizeHint() const {
  // Wide enough for a row of the usual texts, so that a dock can open with every column whole.
  const int width = TypicalColumnsWidth() + 2 * m_pList->frameWidth() +
                    m_pList->verticalScrollBar()->sizeHint().width() + 8;
  const QSize base = QWidget::sizeHint();
  return {std::max(base.width(), width), base.height()};
}

// Widens the dock until the list's columns fit, but leaves kMonitorRoom to the rest of the window.
// It works only when the panel sits directly in a dock whose parent is the main window. The
// window's event filter is set before the test for a floating or hidden dock, so that a later
// resize of the window still leads here.
void FiledProtocolsPanel::WidenDock() {
  auto* dock = qobject_cast<QDockWidget*>(parentWidget());
  auto* window = dock != nullptr ? qobject_cast<QMainWindow*>(dock->parentWidget()) : nullptr;
  if (window == nullptr) return;
  if (m_pWindow != window) {
    // A window made larger widens the dock again where the columns want it.
    if (m_pWindow != nullptr) m_pWindow->removeEventFilter(this);
    m_pWindow = window;
    window->installEventFilter(this);
  }
  if (dock->isFloating() || !isVisible()) return;
  const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
  // In the top and bottom areas, a dock's width does not decide how much is left to the monitor
  // beside it.
  if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea) return;
  // A dock made narrower than it was left (by its user, or by a window made smaller) stays so.
  constexpr int kSlack = 8;
  // With 500 noted, a dock of 491 is left alone, while one of 492 is within the slack and may be
  // widened.
  if (m_nDockWidth > 0 && dock->width() + kSlack < m_nDockWidth) return;
  FitColumns();
  QHeaderView* header = m_pList->header();
  int columns = 0;
  for (int c = 0; c < header->count(); ++c) columns += header->sectionSize(c);
  // The viewport has to hold the columns (those of the usual texts when no rows are there yet).
  const int wanted =
      dock->width() + std::max(columns, TypicalColumnsWidth()) - m_pList->viewport()->width();
  const int most = window->width() - kMonitorRoom;
  // Noted even when nothing is widened, so a dock the user made wider becomes the new measure for
  // the test above.
  m_nDockWidth = dock->width();
  if (dock->width() < wanted && dock->width() < most) {
    m_nDockWidth = std::min(wanted, most);
    window->resizeDocks({dock}, {m_nDockWidth}, Qt::Horizontal);
  }
}

bool FiledProtocolsPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == m_pWindow && m_pWindow != nullptr) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->size().width() > resize->oldSize().width()) {
      // The filter sees the event before the window handles it, so the docks still have their old
      // widths; the widening waits for the event loop.
      QTimer::singleShot(0, this, &FiledProtocolsPanel::WidenDock);
    }
  }
  if (event->type() == QEvent::Resize) {
    if (m_pList != nullptr && watched == m_pList->viewport()) {
      FitToContents(*m_pList, *m_pList->header());
    }
    // The null tests are needed because the filter is on the list's viewport before the table has
    // been made.
    if (m_pTable != nullptr && watched == m_pTable->viewport()) FitToContents(*m_pTable, *m_pTable->horizontalHeader());
  }
  // The events are only watched, and go on to their widgets.
  return QWidget::eventFilter(watched, event);
}

void FiledProtocolsPanel::OpenRow(int row) {
  const FiledFile* file = m_pModel->FileAt(row);
  if (file == nullptr) return;
  m_strOpenPath = file->strPath;
  // A newly chosen file starts at its top; only a refresh of the open one keeps the position.
  ShowFile(false);
}

void FiledProtocolsPanel::ShowFile(bool bKeepPosition) {
  const int row = m_pModel->RowOf(m_strOpenPath);
  const FiledFile* file = m_pModel->FileAt(row);
  if (file == nullptr) return;
  // Noted before reading, so a file that cannot be read is not tried again at every look, only
  // once it has changed or is chosen anew.
  m_nOpenSize = file->nSize;
  m_nOpenModified = file->nModified;
  m_pPath->setText(QString::fromStdString(file->strPath));
  m_pOpenFolder->setEnabled(true);
  std::string bytes;
  const bool whole = file->nSize <= kShowWholeUpTo;
  if (!ReadHead(m_app.Files(), file->strPath, whole ? kShowWholeUpTo : kShownOfLarge, bytes)) {
    m_pNote->setText(tr("The file cannot be read."));
    m_pNote->show();
    m_pText->clear();
    m_pRecords->SetRecords({});
    return;
  }
  QStringList notes;
  if (!whole) {
    notes.append(tr("The file is too large to show whole (%1): only its first %2 are shown.")
                     .arg(FiledProtocolsModel::SizeText(file->nSize),
                          FiledProtocolsModel::SizeText(kShownOfLarge)));
    // Cuts off the piece of a record at the reading limit, which would otherwise be reported below
    // as a record that is not whole. If a record had 100 bytes, 1050 bytes read would be cut to
    // 1000.
    if (file->bRecords) bytes.resize(bytes.size() - bytes.size() % MultiCalcRecord::kSize);
  }
  if (file->bRecords) {
    MultiCalcRecords records = MultiCalcRecords::Decode(bytes);
    // The piece follows the decoded records: after 12 of them it is record 13.
    if (records.nPartialBytes != 0) {
      notes.append(tr("Record %1 is not whole (%2 of %3 bytes).")
                       .arg(records.records.size() + 1)
                       .arg(records.nPartialBytes)
                       .arg(MultiCalcRecord::kSize));
    }
    if (!records.oddRecords.empty()) {
      // The entries count from zero and the message from one, so an entry of 0 is named record 1.
      notes.append(tr("%n record(s) do not read as MultiCalc records, the first is record %1.",
                      nullptr, static_cast<int>(records.oddRecords.size()))
                       .arg(records.oddRecords.front() + 1));
    }
    KeepPosition(m_pTable->verticalScrollBar(), bKeepPosition, [&] {
      m_pRecords->SetRecords(std::move(records));
      m_pStack->setCurrentWidget(m_pTable);
    });
  } else {
    KeepPosition(m_pText->verticalScrollBar(), bKeepPosition, [&] {
      m_pText->setPlainText(TextOf(bytes));
      m_pStack->setCurrentWidget(m_pText);
    });
  }
  m_pNote->setText(notes.join(QLatin1Char(' ')));
  m_pNote->setVisible(!notes.isEmpty());
}

// Copies the selected cells as lines of tab-separated text, as spreadsheets take them: two by two
// cells give "a TAB b", a line break, "c TAB d" and a last line break. With nothing selected, the
// clipboard keeps what it had.
void FiledProtocolsPanel::CopyTableSelection() const {
  QModelIndexList cells = m_pTable->selectionModel()->selectedIndexes();
  if (cells.isEmpty()) return;
  // The selection lists its cells in the order of its ranges, not row by row, and the loop below
  // relies on the cells of a row standing together from left to right.
  std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
    return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
  });
  QString text;
  int row = cells.front().row();
  int column = -1;
  for (const QModelIndex& cell : cells) {
    if (cell.row() != row) {
      text += QLatin1Char('\n');
      row = cell.row();
      column = -1;
    }
    if (column >= 0) text += QLatin1Char('\t');
    text += cell.data().toString();
    column = cell.column();
  }
  text += QLatin1Char('\n');
  QApplication::clipboard()->setText(text);
}

void FiledProtocolsPanel::OpenContainingFolder() {
  // Goes by the path of the file shown and not by the current row, so it still works when the file
  // has left the list.
  if (m_strOpenPath.empty()) return;
  const QString folder = QString::fromStdString(DirectoryOf(m_strOpenPath));
  if (!m_open(QUrl::fromLocalFile(folder))) {
    PlainMessageBox(this, QMessageBox::Warning, tr("Filed protocols"),
                    tr("The folder %1 could not be opened.").arg(folder));
  }
}

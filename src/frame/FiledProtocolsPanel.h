#pragma once

#include <QFutureWatcher>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/ProgramEvents.h"

class CQuorvixApp;
class FiledProtocolsModel;
class IFileSystem;
class MultiCalcTableModel;
class QFileSystemWatcher;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;
class QTreeView;
class QUrl;

// The filed-protocols panel: the output files of the data directory, newest first, and the one
// chosen shown read-only below them (Plain and Excel text on the monitor's tab stops, MultiCalc
// records decoded into a table), with copying and "Open containing folder". The list follows
// the filing: a new file in a protocol folder, and every new document, protocol, line and
// change of the data directory that the program tells of, bring a new look at the folders (at
// most one a second, none while the panel is hidden). Files are only read, without a lock, so
// the writer is never kept out. The folders are looked at on a worker thread, one look at a
// time, each within the bounds of FiledScanLimits; the result is shown when it is posted back.
// A file is shown whole up to kShowWholeUpTo; of a larger one only its first kShownOfLarge
// bytes are read, and the panel says so.
class FiledProtocolsPanel final : public QWidget, private IProgramObserver {
  Q_OBJECT
 public:
  static constexpr std::int64_t kShowWholeUpTo = 16 * 1024 * 1024;
  static constexpr std::int64_t kShownOfLarge = 1024 * 1024;

  explicit FiledProtocolsPanel(CQuorvixApp& app, QWidget* parent = nullptr);
  ~FiledProtocolsPanel() override;
  FiledProtocolsPanel(const FiledProtocolsPanel&) = delete;
  FiledProtocolsPanel& operator=(const FiledProtocolsPanel&) = delete;

  // Starts a look at the folders now (the timer does it otherwise); a look under way is
  // followed by another.
  void RefreshNow();
  // Waits for the look under way, if any, and shows its result (a test's way to the list).
  void WaitForRefresh();
  // The file system the looks at the folders use (a test counts what they read). Only the
  // worker uses it, one look at a time.
  void SetScanFileSystem(std::shared_ptr<IFileSystem> files);
  // Shows the file of that row below the list.
  void OpenRow(int row);
  [[nodiscard]] const std::string& OpenPath() const { return m_strOpenPath; }
  // Copies the selected cells of the record table as tab-separated lines.
  void CopyTableSelection() const;
  void OpenContainingFolder();

  // What "Open containing folder" calls (a test records it instead of opening a window).
  using OpenUrl = std::function<bool(const QUrl&)>;
  void SetOpenUrl(OpenUrl open) { m_open = std::move(open); }

  [[nodiscard]] FiledProtocolsModel* Model() const { return m_pModel; }

  // Each column of the list as wide as its header and the rows in sight, the last one taking
  // what is left; done when the rows are replaced, when the panel is shown and when it is
  // resized.
  void FitColumns();
  QSize sizeHint() const override;

  struct ScanState;
  struct ScanResult;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnEvent(const ProgramEvent& event) override;
  void ScheduleRefresh();
  void OnScanned();
  void WatchFolders(const std::vector<std::string>& folders);
  // When first shown in a dock at a side of the window, when the rows are replaced and when the
  // window grows: the dock made as wide as the list's columns need, as far as the window leaves
  // the monitor room. It only ever widens the dock, and leaves alone a dock made narrower than
  // it was left.
  void WidenDock();
  [[nodiscard]] int TypicalColumnsWidth() const;
  void ShowFile(bool bKeepPosition);

  CQuorvixApp& m_app;
  FiledProtocolsModel* m_pModel = nullptr;
  MultiCalcTableModel* m_pRecords = nullptr;
  QTreeView* m_pList = nullptr;
  QLabel* m_pPath = nullptr;
  QLabel* m_pNote = nullptr;
  QLabel* m_pListNote = nullptr;
  QPushButton* m_pOpenFolder = nullptr;
  QStackedWidget* m_pStack = nullptr;
  QPlainTextEdit* m_pText = nullptr;
  QTableView* m_pTable = nullptr;
  QTimer* m_pTimer = nullptr;
  QFileSystemWatcher* m_pWatcher = nullptr;
  std::string m_strOpenPath;
  std::int64_t m_nOpenSize = -1;
  std::int64_t m_nOpenModified = -1;
  bool m_bPending = true;
  bool m_bScanning = false;
  bool m_bDockWidened = false;
  QMainWindow* m_pWindow = nullptr;  // whose growing is watched
  int m_nDockWidth = 0;              // the dock's width as WidenDock left it
  bool m_bAgain = false;
  std::shared_ptr<ScanState> m_scan;
  QFutureWatcher<std::shared_ptr<ScanResult>>* m_pScanWatcher = nullptr;
  OpenUrl m_open;
};

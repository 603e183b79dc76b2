#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "events/ProgramEvents.h"

class CQuorvixApp;
class FiledProtocolsModel;
class MultiCalcTableModel;
class QFileSystemWatcher;
class QLabel;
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
// the writer is never kept out.
class FiledProtocolsPanel final : public QWidget, private IProgramObserver {
  Q_OBJECT
 public:
  explicit FiledProtocolsPanel(CQuorvixApp& app, QWidget* parent = nullptr);
  ~FiledProtocolsPanel() override;
  FiledProtocolsPanel(const FiledProtocolsPanel&) = delete;
  FiledProtocolsPanel& operator=(const FiledProtocolsPanel&) = delete;

  // Looks at the folders now (the timer does it otherwise).
  void RefreshNow();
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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnEvent(const ProgramEvent& event) override;
  void ScheduleRefresh();
  void WatchFolders();
  void ShowFile(bool bKeepPosition);

  CQuorvixApp& m_app;
  FiledProtocolsModel* m_pModel = nullptr;
  MultiCalcTableModel* m_pRecords = nullptr;
  QTreeView* m_pList = nullptr;
  QLabel* m_pPath = nullptr;
  QLabel* m_pNote = nullptr;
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
  OpenUrl m_open;
};

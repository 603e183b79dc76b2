#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/AppTypes.h"
#include "dialogs/CQuorvixDialog.h"
#include "eventlog/LogViewerModel.h"

class CLogListModel;
class IFileSystem;
class IUserInterface;
class QListView;

// The Log viewer (caption "Log"): the entries of the event log newest first, cut to the entry
// limit when it is on; Delete and Delete All change only the list; OK makes the list the new
// log, together with the entries appended while the viewer was open; Cancel leaves the file
// as it is. The caller sets m_strLogFile, m_bLimitLog and m_nLimitNumber before it runs.
class CLogDlg final : public CQuorvixDialog {
  Q_OBJECT
 public:
  CLogDlg(IFileSystem& files, IUserInterface& ui, QWidget* parent = nullptr);
  ~CLogDlg() override;
  CLogDlg(const CLogDlg&) = delete;
  CLogDlg& operator=(const CLogDlg&) = delete;

  QListView* m_listLog = nullptr;  // 1051, extended selection
  std::string m_strLogFile;
  std::int16_t m_nEntryCount = 0;  // the count of the log as the dialog opened
  // The entries that Delete and Delete All took out of the log at OK (0 until it is saved).
  std::size_t m_nDeletedSaved = 0;
  // The texts of the oldest and the newest of them.
  std::string m_strFirstDeleted;
  std::string m_strLastDeleted;
  BOOL m_bLimitLog = 0;
  std::int16_t m_nLimitNumber = 0;

  // Centres the dialog and reads the log into the list.
  void OnInitDialog() override;
  void OnDelete();     // 1053
  void OnDeleteAll();  // 1054
  // OK: rewrites the log from the list, then closes the dialog.
  void accept() override;

  // The working copy behind the list (null before the dialog opened).
  [[nodiscard]] const LogViewerModel* Model() const { return m_pModel.get(); }

 private:
  void Report(LogViewerModel::Status status);

  IFileSystem& m_files;
  IUserInterface& m_ui;
  std::unique_ptr<LogViewerModel> m_pModel;
  CLogListModel* m_pListModel = nullptr;
};

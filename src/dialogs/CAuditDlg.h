#pragma once

#include <memory>
#include <string>

#include "dialogs/CQuorvixDialog.h"

class AuditViewModel;
class CAuditListModel;
class IFileSystem;
class QComboBox;
class QLabel;
class QThread;
class QTreeView;

// The audit trail viewer (caption "Audit trail"), read-only: at the top whether the chain of the
// audit journal is whole or where it breaks (the entries from there on in red, unchecked); a filter by event and by day; the entries in the
// order of the chain, the newest at the bottom and in sight. The journal is read and checked on
// a thread of its own, so a large one never stops the window; it is read without a lock and
// nothing is written. Close is the only button. The caller sets m_strDataDir before it runs.
class CAuditDlg final : public CQuorvixDialog {
  Q_OBJECT
 public:
  // `files` is used by the reading thread alone while the dialog is open.
  explicit CAuditDlg(IFileSystem& files, QWidget* parent = nullptr);
  ~CAuditDlg() override;
  CAuditDlg(const CAuditDlg&) = delete;
  CAuditDlg& operator=(const CAuditDlg&) = delete;

  std::string m_strDataDir;

  QLabel* m_status = nullptr;      // "auditStatus": the state of the chain
  QComboBox* m_events = nullptr;   // "auditEvents": "All events", then each event present
  QComboBox* m_days = nullptr;     // "auditDays": "All days", then each local day present
  QLabel* m_shown = nullptr;       // "auditShown": "12 of 1,234 entries shown"
  QTreeView* m_list = nullptr;     // "auditList"

  // Centres the dialog and starts reading the journal.
  void OnInitDialog() override;
  // The journal has been read (false while it is read).
  [[nodiscard]] bool IsLoaded() const { return m_bLoaded; }
  // The entries behind the list (null before the dialog opened; read only once IsLoaded()).
  [[nodiscard]] const AuditViewModel* Model() const { return m_pModel.get(); }

 signals:
  void Loaded();

 private:
  void OnLoaded();
  void OnFilterChanged();

  IFileSystem& m_files;
  std::unique_ptr<AuditViewModel> m_pModel;
  CAuditListModel* m_pListModel = nullptr;
  QThread* m_pLoader = nullptr;
  bool m_bLoaded = false;
};

#pragma once

#include <functional>
#include <string>

#include <QString>

#include "dialogs/CQuorvixDialog.h"

class QLineEdit;

// The Output directory dialog: the data directory as typed, unchecked; Browse picks a folder
// with the desktop's folder chooser and puts it into the edit box with a final '/'. The
// caller completes the text with a final '/' after OK.
class COutputDirDlg final : public CQuorvixDialog {
  Q_OBJECT
 public:
  // Asks for a folder, starting at the given one; "" when the user cancels.
  using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;

  explicit COutputDirDlg(QWidget* parent = nullptr);

  std::string m_strDir;  // 1002
  // The platform's folder chooser unless a test sets another.
  FolderChooser m_chooseFolder;

  bool UpdateData(bool bSaveAndValidate) override;
  void OnBrowse();

 private:
  QLineEdit* m_editDir = nullptr;
};

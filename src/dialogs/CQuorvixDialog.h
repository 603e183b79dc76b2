#pragma once

#include <QDialog>

class QPushButton;
class QVBoxLayout;

// What every modal dialog of the program shares: data exchange between its members and its
// controls in both directions, the initialisation as it first shows (members shown, dialog
// centred over its parent), and OK, which reads the controls back and closes the dialog only
// when that reading succeeded. Cancel closes it and nothing else happens.
class CQuorvixDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CQuorvixDialog(QWidget* parent = nullptr);

  // Members to controls (false) or controls to members (true); false when a check failed.
  virtual bool UpdateData(bool bSaveAndValidate);
  // Runs once, as the dialog first shows: shows the members and centres the dialog.
  virtual void OnInitDialog();
  // OK.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

  // The push buttons OK (id 1, the default button) and Cancel (id 2), wired to accept and
  // reject.
  struct OkCancel {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
  };
  [[nodiscard]] OkCancel MakeOkCancel();
  // OK above Cancel; the free height goes below them (Qt::AlignTop) or above (Qt::AlignBottom).
  [[nodiscard]] QVBoxLayout* MakeOkCancelColumn(Qt::Alignment where);

 private:
  bool m_bInitDone = false;
};

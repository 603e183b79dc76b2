#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/CQuorvixDialog.h"

class IUserInterface;
class QComboBox;
class QLineEdit;
class QRadioButton;

// The Header dialog: the header text (at most 80 characters) and terminator of each output
// format, edited in working copies so that several formats can be changed and then all kept
// with OK or all dropped with Cancel. The edit box and the terminator buttons show the working
// copies of m_nFormat; typed text reaches the working copy when the edit box loses the focus
// and at OK.
class CHeaderDlg final : public CQuorvixDialog {
  Q_OBJECT
 public:
  static constexpr int kFormats = 4;
  static constexpr int kMaxHeader = 80;
  static constexpr const char* kTooLongText = "Please enter no more than %1 characters.";

  CHeaderDlg(IUserInterface& ui, QWidget* parent = nullptr);

  QLineEdit* m_editHeader = nullptr;  // 1038
  std::int16_t m_nFormat = 0;         // 1039
  std::string m_strHeaderText;        // 1038
  std::int16_t m_nTermChoice = 0;     // 1044 cr/lf, 1043 cr, 1042 none
  std::array<std::string, kFormats> m_szHeader;        // working copies, index = OutputFormat
  std::array<std::int16_t, kFormats> m_nTerminator{};  // working copies, index = OutputFormat

  // Members to controls (false) or back (true). Reading stops at a header text over 80
  // characters: the message is shown, the edit box takes the focus with its text selected,
  // the terminator group is not read, and the result is false.
  bool UpdateData(bool bSaveAndValidate) override;
  // Shows the members, centres the dialog and loads format 0's working copies.
  void OnInitDialog() override;
  void OnSelchangeFormat();
  void OnKillfocusHeader();
  void OnClearString();
  void OnTab();
  void OnTermNone();
  void OnTermCr();
  void OnTermCrLf();
  // OK: a successful reading stores the text being typed into the working copy, then the
  // dialog closes; a failed one keeps it open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnTermChanged();
  [[nodiscard]] bool FormatValid() const { return m_nFormat >= 0 && m_nFormat < kFormats; }

  IUserInterface& m_ui;
  QComboBox* m_comboFormat = nullptr;
  std::vector<QRadioButton*> m_radioTerm;  // positions 0..2: 1044, 1043, 1042
  bool m_bInKillFocus = false;
  // The selection of the edit box as it lost the focus (start -1 for none): the edit box drops
  // it then, and Tab, clicked with the mouse, puts its tab in its place.
  int m_nLostSelStart = -1;
  int m_nLostSelLength = 0;
};

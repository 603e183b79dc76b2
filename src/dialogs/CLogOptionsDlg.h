#pragma once

#include <cstdint>
#include <string>

#include "dialogs/CQuorvixDialog.h"

#include "common/AppTypes.h"

class QCheckBox;
class QLineEdit;

// The Log options dialog (caption "Log options"): which kinds of events the log records, and
// the entry limit the Log viewer applies. The caller fills every member but m_strLimitNumber
// and, after OK, takes the eight settings back.
class CLogOptionsDlg final : public CQuorvixDialog {
  Q_OBJECT
 public:
  explicit CLogOptionsDlg(QWidget* parent = nullptr);

  BOOL m_bLogOutErrors = 0;   // 1050
  BOOL m_bLogComErrors = 0;   // 1049
  BOOL m_bLogOnline = 0;      // 1046
  BOOL m_bLogPowerfail = 0;   // 1047
  BOOL m_bLogProtocol = 0;    // 1048
  BOOL m_bLogConvert = 0;     // 1052
  BOOL m_bLimitLog = 0;       // 1055
  std::string m_strLimitNumber;  // 1056
  std::int16_t m_nLimitNumber = 0;

  // The limit from its text: leading blanks and tabs skipped, one sign, then the decimal
  // digits up to the first other character; no digits give 0. The result is clamped to
  // 0..32767 (also for any number of digits).
  [[nodiscard]] static std::int16_t LimitFromText(const std::string& text);

  bool UpdateData(bool bSaveAndValidate) override;
  // Shows the members, centres the dialog, then puts m_nLimitNumber into the edit box.
  void OnInitDialog() override;
  // OK: the controls into the members, the dialog closed, the limit text converted.
  void accept() override;

 private:
  QCheckBox* m_checkOutErrors = nullptr;
  QCheckBox* m_checkComErrors = nullptr;
  QCheckBox* m_checkOnline = nullptr;
  QCheckBox* m_checkPowerfail = nullptr;
  QCheckBox* m_checkProtocol = nullptr;
  QCheckBox* m_checkConvert = nullptr;
  QCheckBox* m_checkLimitLog = nullptr;
  QLineEdit* m_editLimitNumber = nullptr;
};
